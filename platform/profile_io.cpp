#include "platform/profile_io.h"

// The holder's moves, the same on every OS; opening, reading and closing are
// each OS's own.
namespace platform {

ReadableFile::ReadableFile(ReadableFile&& other) noexcept : handle(other.handle), size(other.size) {
  other.handle = -1;
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    closeReadableFile(*this);
    handle = other.handle;
    size = other.size;
    other.handle = -1;
  }
  return *this;
}

ReadableFile::~ReadableFile() { closeReadableFile(*this); }

}  // namespace platform
