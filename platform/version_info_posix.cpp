#include <algorithm>

#include "pe/little_endian.h"
#include "pe/version_resource.h"
#include "platform/mapped_image.h"
#include "platform/version_info.h"

namespace platform {
namespace {

constexpr uint32_t kMaxBlockLength = 0xFFFF;

uint16_t blockLength(const void* buffer) {
  return pe::loadU16(static_cast<const uint8_t*>(buffer));
}

}  // namespace

uint32_t getFileVersionInfoSize(const std::wstring& path) {
  MappedImage image;
  if (!mapImage(path, image)) return 0;
  uint32_t rva = 0;
  uint32_t size = 0;
  if (!pe::findVersionResource(image.view, rva, size)) size = 0;
  // The caller allocates this much, and a hostile data entry may declare up
  // to 4 GiB; a block's own 16-bit length bounds what is ever used of it.
  return std::min<uint32_t>(size, kMaxBlockLength);
}

bool getFileVersionInfo(const std::wstring& path, uint32_t size, void* buffer) {
  MappedImage image;
  if (!mapImage(path, image)) return false;
  uint32_t rva = 0;
  uint32_t dataSize = 0;
  uint32_t count = 0;
  bool ok = pe::findVersionResource(image.view, rva, dataSize);
  if (ok) {
    count = std::min(size, dataSize);
    ok = count >= 2 && pe::readImageBytes(image.view, rva, buffer, count);
  }
  // Later lookups trust the block's own length, so it must lie within the
  // bytes read.
  return ok && blockLength(buffer) <= count;
}

bool verQueryValue(const void* buffer, const std::wstring& subBlock, const void*& value,
                   uint32_t& length) {
  if (subBlock != L"\\") return false;  // only the root block's fixed record is served
  const auto* block = static_cast<const uint8_t*>(buffer);
  uint32_t offset = 0;
  uint32_t recordLength = 0;
  if (!pe::findFixedFileInfo(block, blockLength(buffer), offset, recordLength)) return false;
  value = block + offset;
  length = recordLength;
  return true;
}

}  // namespace platform
