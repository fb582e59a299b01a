// One read-only image mapping of a module file: file, mapping and view,
// released in the reverse order.
#pragma once

#include <string>

#include "platform/image_mapping.h"

struct MappedImage {
  platform::FileHandle file = platform::kInvalidFileHandle;
  platform::MappingHandle mapping = platform::kNoMapping;
  platform::ImageView view;  // view.base null: no view
};

// Maps `path` as a read-only image. On failure nothing is held and the
// failing call's error code is still what platform::lastError() gives.
bool mapImage(const std::wstring& path, MappedImage& out);

// Releases whatever parts of `image` are held: view, mapping, file.
void unmapImage(MappedImage& image);
