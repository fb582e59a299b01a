#include <algorithm>
#include <string>
#include <vector>

#include "pe/version_resource.h"
#include "platform/version_info.h"

namespace platform {
namespace {

// Nothing past the first 64 KiB of a version resource is ever used (a
// block's lengths have 16 bits), while a hostile data entry may declare up
// to 4 GiB.
constexpr uint32_t kMaxBlockLength = 0xFFFF;

bool readBlock(const pe::ImageView& view, std::vector<uint8_t>& block) {
  uint32_t rva = 0;
  uint32_t size = 0;
  if (!pe::findVersionResource(view, rva, size)) return false;
  size = std::min(size, kMaxBlockLength);
  block.resize(size);
  return pe::readImageBytes(view, rva, block.data(), size);
}

}  // namespace

bool readFileVersionInfo(const std::wstring& path, const MappedImage* image, std::vector<uint8_t>& block) {
  block.clear();
  bool read = false;
  if (image != nullptr) {
    read = readBlock(image->view, block);
  } else {
    MappedImage own;
    read = mapImage(path, own) && readBlock(own.view, block);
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
