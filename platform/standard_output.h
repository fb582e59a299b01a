// Standard output, for text a person or a pipeline reads: UTF-8 bytes, or
// wide text when it is a Windows console.
#pragma once

#include <cstddef>

namespace platform {

// True when standard output is open for writing. From then on a reader
// that went away makes a write fail rather than end the process.
bool prepareStandardOutput();

// Writes `size` bytes of UTF-8, whole characters only. A console gets them as
// wide text, so that every character shows whatever its code page. False when
// not everything could be written.
bool writeStandardOutput(const char* data, size_t size);

// The platform's own line end: "\n", or "\r\n" on Windows.
const char* textLineEnd();

}  // namespace platform
