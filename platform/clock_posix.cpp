/*
 * Linux answers to the clock and standard-error services: local time comes from gettimeofday split
 * by localtime_r, elapsed time from the monotonic clock, and text goes straight to descriptor 2.
 */
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock.h"

namespace platform {

LocalTime localTimeNow() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  LocalTime t;
  t.year = static_cast<uint16_t>(local.tm_year + 1900);
  t.month = static_cast<uint16_t>(local.tm_mon + 1);
  t.day = static_cast<uint16_t>(local.tm_mday);
  t.hour = static_cast<uint16_t>(local.tm_hour);
  t.minute = static_cast<uint16_t>(local.tm_min);
  t.second = static_cast<uint16_t>(local.tm_sec);
  // tv_usec runs from 0 to 999999, so this gives 0 to 999; 456789 becomes 456.
  t.milliseconds = static_cast<uint16_t>(now.tv_usec / 1000);
  return t;
}

uint64_t steadyMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds become milliseconds and the nanoseconds are cut down: 5 s and 250000000 ns give 5250.
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void writeStandardErrorText(const char* text) {
  // A line that does not get through is only progress, lost.
  if (write(STDERR_FILENO, text, std::strlen(text)) < 0) return;
}

}  // namespace platform
