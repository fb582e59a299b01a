/*
 * Holds the file, mapping and view of one read-only module image, and releases them in reverse
 * order. mapImage builds the three in a local holder and moves it into the caller's only once all
 * succeed, so a failed step leaves the local destructor to close what was opened. Moves hand the
 * handles over and empty the source, so only one holder ever releases them.
 */
#include "platform/mapped_image.h"

#include <utility>

#include "platform/file_system.h"

namespace platform {
namespace {

// Releases and empties `image`, keeping the thread's error code: a caller
// reporting a failed call's code must not see the closing calls' codes.
void release(MappedImage& image) {
  // Nothing held: return before touching the error code at all.
  if (image.file == kInvalidFileHandle && image.mapping == kNoMapping &&
      image.view.base == nullptr) {
    return;
  }
  uint32_t code = lastError();
  // The view goes before the mapping it was made from, and the mapping before its file.
  if (image.view.base != nullptr) unmapImageView(image.view);
  if (image.mapping != kNoMapping) closeMapping(image.mapping);
  if (image.file != kInvalidFileHandle) closeFile(image.file);
  image.file = kInvalidFileHandle;
  image.mapping = kNoMapping;
  image.view = pe::ImageView{};
  setLastError(code);
}

}  // namespace

MappedImage::MappedImage(MappedImage&& other) noexcept
    : file(std::exchange(other.file, kInvalidFileHandle)),
      mapping(std::exchange(other.mapping, kNoMapping)),
      view(std::exchange(other.view, pe::ImageView{})) {}

MappedImage& MappedImage::operator=(MappedImage&& other) noexcept {
  if (this != &other) {
    // What this holder had is released first, or its handles would be lost when overwritten.
    release(*this);
    file = std::exchange(other.file, kInvalidFileHandle);
    mapping = std::exchange(other.mapping, kNoMapping);
    view = std::exchange(other.view, pe::ImageView{});
  }
  return *this;
}

MappedImage::~MappedImage() { release(*this); }

bool mapImage(const std::wstring& path, MappedImage& out) {
  MappedImage image;
  image.file = openFileForReading(path);
  if (image.file == kInvalidFileHandle) return false;
  image.mapping = createImageMapping(image.file);
  if (image.mapping == kNoMapping) return false;  // `image` closes the file
  if (!mapImageView(image.mapping, image.view)) return false;
  // `out` is changed only here, so on failure it keeps what it held.
  out = std::move(image);
  return true;
}

void unmapImage(MappedImage& image) { release(image); }

}  // namespace platform
