// Text as the tool carries it: UTF-8 both ways, and the text a message or a
// report line shows of what came from outside. Wide text is Windows' UTF-16
// on Windows and a code point a character on Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Appends `codePoint` written the way UTF-8 writes one, whatever it is (a
// lone surrogate too; at most 21 bits are kept). Callers that write outside
// text replace what UTF-8 cannot hold first.
void appendCodePoint(std::string& out, uint32_t codePoint);

// The value appendCodePoint wrote at `at`, with `at` moved past it. For text
// the tool wrote itself: nothing is checked.
uint32_t nextCodePoint(std::string_view text, size_t& at);

// The UTF-8 sequence that begins at `at` (less than text.size()). A valid
// one is a character without overlong form, surrogate or value past
// U+10FFFF. For an invalid one, `length` is the longest start of a sequence
// there (at least one byte): what one U+FFFD replaces.
struct Utf8Sequence {
  uint32_t codePoint = 0;
  size_t length = 1;
  bool valid = false;
};
Utf8Sequence utf8SequenceAt(std::string_view text, size_t at);

// Appends wide text as UTF-8, each line feed written as `lineEnd`. A
// surrogate pair (Windows' wide text) becomes one character; a lone
// surrogate or a value beyond U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, std::wstring_view text, std::string_view lineEnd = "\n");
std::string toUtf8(std::wstring_view text);

// The most bytes one wide character can take in UTF-8 (a surrogate pair
// takes 4 for two).
constexpr size_t kMaxUtf8BytesPerWideChar = sizeof(wchar_t) == 2 ? 3 : 4;

// UTF-8 as wide text, as the platform converts it: each invalid sequence
// becomes U+FFFD; the text ends at its first NUL.
std::wstring utf8ToWide(const std::string& text);

// Text from outside (paths, names, versions, options as given) as every line
// and message shows it: a control character becomes '?', so that no name can
// end a line and write lines of its own, or move a terminal's cursor.
std::wstring shownText(const std::wstring& outside);

}  // namespace platform
