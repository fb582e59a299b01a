// UTF-8 to wide text conversion, as the platform does it: malformed input is
// replaced by U+FFFD, never reported.
#pragma once

#include <cstddef>

namespace platform {

// Converts the zero-terminated UTF-8 `text`. With `out` null, returns the
// number of wide characters needed, terminator included. Otherwise writes at
// most `outSize` characters and returns how many were written, terminator
// included; 0 when they do not fit or on failure.
int multiByteToWideChar(const char* text, wchar_t* out, int outSize);

}  // namespace platform
