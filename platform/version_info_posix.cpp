#include <string>
#include <vector>

#include "pe/version_resource.h"
#include "platform/mapped_image.h"
#include "platform/resource_mapping.h"
#include "platform/version_info.h"

namespace platform {

bool readFileVersionInfo(const std::wstring& path, const pe::Image* image, std::vector<uint8_t>& block) {
  block.clear();
  bool read = false;
  if (image != nullptr) {
    read = pe::readVersionBlock(*image, block);
  } else {
    // As a data file, as Windows' version reader loads it: an image of a
    // machine that is not mapped as an image still has its version read.
    MappedImage own;
    own.file = openFileForReading(path);
    if (own.file != kInvalidFileHandle) own.mapping = createResourceMapping(own.file);
    read = own.mapping != kNoMapping && mapImageView(own.mapping, own.view) &&
           pe::readVersionBlock(pe::readImage(own.view), block);
  }
  if (!read) block.clear();
  return read;
}

bool verQueryValue(const std::vector<uint8_t>& block, const std::wstring& subBlock, const void*& value,
                   uint32_t& length) {
  if (subBlock != L"\\") return false;  // only the root block's value is served
  uint32_t offset = 0;
  if (!pe::findRootValue(block.data(), static_cast<uint32_t>(block.size()), offset, length)) return false;
  value = block.data() + offset;
  return true;
}

}  // namespace platform
