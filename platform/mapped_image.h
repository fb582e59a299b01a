// One read-only image mapping of a module file: file, mapping and view,
// released in the reverse order when the holder goes out of scope or is
// unmapped, whichever comes first. Move-only, so exactly one holder releases.
#pragma once

#include <string>

#include "platform/image_mapping.h"

namespace platform {

struct MappedImage {
  FileHandle file = kInvalidFileHandle;
  MappingHandle mapping = kNoMapping;
  pe::ImageView view;  // view.base null: no view

  MappedImage() = default;
  MappedImage(MappedImage&& other) noexcept;
  MappedImage& operator=(MappedImage&& other) noexcept;
  MappedImage(const MappedImage&) = delete;
  MappedImage& operator=(const MappedImage&) = delete;
  ~MappedImage();
};

// Maps `path` as a read-only image. On failure nothing is held and the
// failing call's error code is still what lastError() gives.
bool mapImage(const std::wstring& path, MappedImage& out);

// Releases whatever parts of `image` are held now: view, mapping, file.
void unmapImage(MappedImage& image);

}  // namespace platform
