#include "platform/profile_io.h"

#include <utility>

// The holder's moves, the same on every OS; opening, reading and closing are
// each OS's own.
namespace platform {

ReadableFile::ReadableFile(ReadableFile&& other) noexcept
    : handle(std::exchange(other.handle, ReadableHandle::closed)), size(other.size) {}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    closeReadableFile(*this);
    handle = std::exchange(other.handle, ReadableHandle::closed);
    size = other.size;
  }
  return *this;
}

ReadableFile::~ReadableFile() { closeReadableFile(*this); }

}  // namespace platform
