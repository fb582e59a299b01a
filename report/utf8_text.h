// Wide text as UTF-8, for standard output and the JSON document. Surrogate
// pairs (Windows' wide text) become one character; a lone surrogate or a
// value beyond U+10FFFF becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

// Appends `text` to `out`, each line feed written as `lineEnd`.
void appendUtf8(std::string& out, std::wstring_view text, std::string_view lineEnd = "\n");

std::string toUtf8(std::wstring_view text);

// The most bytes one wide character can take in UTF-8 (a surrogate pair
// takes 4 for two).
constexpr size_t kMaxUtf8BytesPerWideChar = sizeof(wchar_t) == 2 ? 3 : 4;
