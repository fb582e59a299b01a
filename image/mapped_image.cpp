/*
 * Opens the file, creates an image mapping, then maps a view, in that order; the caller's
 * MappedImage is filled only when all three succeed, and unmapImage releases them in reverse.
 */
#include "image/mapped_image.h"

#include <utility>

#include "platform/file_system.h"

bool mapImage(const std::wstring& path, MappedImage& out) {
  MappedImage image;
  image.file = platform::openFileForReading(path);
  if (image.file == platform::kInvalidFileHandle) return false;
  image.mapping = platform::createImageMapping(image.file);
  if (image.mapping == platform::kNoMapping) {
    // The caller reports the failing call's code; closing must not change it.
    uint32_t code = platform::lastError();
    platform::closeFile(image.file);
    platform::setLastError(code);
    return false;
  }
  // Each failure path releases what earlier steps acquired, newest first, then restores the saved
  // code.
  if (!platform::mapImageView(image.mapping, image.view)) {
    uint32_t code = platform::lastError();
    platform::closeMapping(image.mapping);
    platform::closeFile(image.file);
    platform::setLastError(code);
    return false;
  }
  out = std::move(image);
  return true;
}

void unmapImage(MappedImage& image) {
  if (image.view.base != nullptr) platform::unmapImageView(image.view);
  if (image.mapping != platform::kNoMapping) platform::closeMapping(image.mapping);
  if (image.file != platform::kInvalidFileHandle) platform::closeFile(image.file);
  // Resetting to defaults lets a second unmapImage on the same object release nothing.
  image = MappedImage{};
}
