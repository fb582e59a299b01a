/*
 * Windows answers to the same clock and standard-error services, each one a direct system call.
 */
#include <windows.h>

#include <cstring>

#include "platform/clock.h"

namespace platform {

LocalTime localTimeNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  LocalTime t;
  t.year = now.wYear;
  t.month = now.wMonth;
  t.day = now.wDay;
  t.hour = now.wHour;
  t.minute = now.wMinute;
  t.second = now.wSecond;
  t.milliseconds = now.wMilliseconds;
  return t;
}

uint64_t steadyMilliseconds() { return GetTickCount64(); }

bool standardErrorIsTerminal() {
  DWORD mode = 0;
  // GetConsoleMode fails for a handle that is a file or a pipe, so success means a console.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void writeStandardErrorText(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

}  // namespace platform
