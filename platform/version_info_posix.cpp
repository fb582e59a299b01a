#include <string>
#include <vector>

#include "pe/version_resource.h"
#include "platform/version_info.h"

namespace platform {

bool readFileVersionInfo(const std::wstring& path, const MappedImage* image, std::vector<uint8_t>& block) {
  block.clear();
  bool read = false;
  if (image != nullptr) {
    read = pe::readVersionBlock(image->view, block);
  } else {
    MappedImage own;
    read = mapImage(path, own) && pe::readVersionBlock(own.view, block);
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
