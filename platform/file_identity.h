// What names one file whatever path led to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// Linux: the device and inode; Windows: the volume serial number and file
// index.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
  size_t operator()(const FileIdentity& id) const {
    return std::hash<uint64_t>()(id.index * 0x9E3779B97F4A7C15ull ^ id.volume);
  }
};

}  // namespace platform
