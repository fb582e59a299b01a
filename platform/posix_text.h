// Names at the Linux boundary: the system's names are bytes, UTF-8 as a
// rule, and each goes back to the system as the bytes it came as.
#pragma once

#include <string>

namespace platform {

std::string wideToUtf8(const std::wstring& text);
// For names the system gives (arguments, directory entries): each byte that
// is not valid UTF-8 becomes U+DC80..U+DCFF, and wideToUtf8 gives it back.
std::wstring utf8ToWideText(const std::string& text);

}  // namespace platform
