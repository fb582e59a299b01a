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

}  // namespace platform
