// Little-endian loads from raw bytes: the one place that assembles a PE
// field from its bytes. Callers check that the bytes are there.
#pragma once

#include <cstdint>

namespace pe {

inline uint16_t loadU16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t loadU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline uint64_t loadU64(const uint8_t* bytes) {
  return uint64_t{loadU32(bytes)} | uint64_t{loadU32(bytes + 4)} << 32;
}

}  // namespace pe
