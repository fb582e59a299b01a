/*
 * Writes UTF-8 to standard output: raw bytes to a file or pipe, and wide text through
 * WriteConsoleW when the handle is a console. For a console, writeConsole converts the data in
 * slices of at most 64 KiB. Each slice ends before a UTF-8 lead byte, so no character is split
 * between two conversions.
 */
#include <windows.h>

#include <vector>

#include "platform/handle_output.h"
#include "platform/standard_output.h"

namespace platform {
namespace {

HANDLE standardOutput() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  // Both an invalid handle and a null one count as no output.
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// Converted and written a slice at a time; a slice never ends inside a
// character.
bool writeConsole(HANDLE console, const char* data, size_t size) {
  constexpr size_t kSlice = 64 * 1024;
  std::vector<wchar_t> wide;
  while (size > 0) {
    size_t slice = size;
    if (slice > kSlice) {
      slice = kSlice;
      while (slice > 0 && (static_cast<unsigned char>(data[slice]) & 0xC0) == 0x80) --slice;
      if (slice == 0) slice = kSlice;
    }
    int sliceLength = static_cast<int>(slice);
    int length = MultiByteToWideChar(CP_UTF8, 0, data, sliceLength, nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, data, sliceLength, wide.data(), length);
    const wchar_t* next = wide.data();
    DWORD left = static_cast<DWORD>(length);
    while (left > 0) {
      DWORD written = 0;
      // WriteConsoleW may take only part of the text, so the rest is offered again. A call that
      // takes nothing fails rather than looping for ever.
      if (!WriteConsoleW(console, next, left, &written, nullptr) || written == 0) return false;
      next += written;
      left -= written;
    }
    data += slice;
    size -= slice;
  }
  return true;
}

}  // namespace

bool prepareStandardOutput() { return standardOutput() != nullptr; }

bool writeStandardOutput(const char* data, size_t size) {
  HANDLE output = standardOutput();
  if (output == nullptr) return false;
  DWORD mode = 0;
  // GetConsoleMode succeeds only on a console handle.
  if (GetConsoleMode(output, &mode)) return writeConsole(output, data, size);
  return writeAllBytes(reinterpret_cast<intptr_t>(output), data, size);
}

const char* textLineEnd() { return "\r\n"; }

}  // namespace platform
