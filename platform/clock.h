// The local wall-clock time, as the report's timestamp needs it.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

LocalTime localTimeNow();

// Milliseconds from some fixed moment, never going back: for how long a
// run has taken.
uint64_t steadyMilliseconds();

// True when standard error is a terminal (a Windows console): where a long
// run shows how far it has come.
bool standardErrorIsTerminal();

// Puts `text` (ASCII) on the terminal of standard error, as it is.
void writeStandardErrorText(const char* text);

}  // namespace platform
