#include <algorithm>
#include <string>
#include <vector>

#include "pe/headers.h"
#include "pe/little_endian.h"
#include "pe/version_resource.h"
#include "platform/version_info.h"

namespace platform {
namespace {

// A block's own 16-bit length bounds what is ever used of it, while a hostile
// data entry may declare up to 4 GiB.
constexpr uint32_t kMaxBlockLength = 0xFFFF;

uint16_t blockLength(const uint8_t* block) { return pe::loadU16(block); }

bool readBlock(const pe::ImageView& view, std::vector<uint8_t>& block) {
  uint32_t rva = 0;
  uint32_t size = 0;
  if (!pe::findVersionResource(view, rva, size)) return false;
  size = std::min(size, kMaxBlockLength);
  if (size < 2) return false;
  block.resize(size);
  // Later lookups trust the block's own length, so it must lie within the
  // bytes read.
  return pe::readImageBytes(view, rva, block.data(), size) && blockLength(block.data()) <= size;
}

}  // namespace

bool readFileVersionInfo(const std::wstring& path, const MappedImage* image, std::vector<uint8_t>& block) {
  block.clear();
  bool read = false;
  if (image != nullptr) {
    read = readBlock(image->view, block);
  } else {
    MappedImage own;
    read = mapImage(path, own, directoryBit(pe::kResourceDirectory)) && readBlock(own.view, block);
  }
  if (!read) block.clear();
  return read;
}

bool verQueryValue(const void* block, const std::wstring& subBlock, const void*& value, uint32_t& length) {
  if (subBlock != L"\\") return false;  // only the root block's fixed record is served
  const auto* bytes = static_cast<const uint8_t*>(block);
  uint32_t offset = 0;
  uint32_t recordLength = 0;
  if (!pe::findFixedFileInfo(bytes, blockLength(bytes), offset, recordLength)) return false;
  value = bytes + offset;
  length = recordLength;
  return true;
}

}  // namespace platform
