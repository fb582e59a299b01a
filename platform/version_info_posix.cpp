#include <algorithm>
#include <string>
#include <vector>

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

// The data call without a kept block: maps the file and reads it.
bool readVersionBlock(const std::wstring& path, uint32_t size, void* buffer) {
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
  return ok && blockLength(buffer) <= count;
}

// The size call reads the block, and the data call that follows it for the
// same path takes it from here instead of mapping the file again.
struct KeptBlock {
  std::wstring path;
  std::vector<uint8_t> bytes;  // as found in the image, up to kMaxBlockLength
};
thread_local KeptBlock kept;

}  // namespace

uint32_t getFileVersionInfoSize(const std::wstring& path) {
  kept = KeptBlock{};
  MappedImage image;
  if (!mapImage(path, image)) return 0;
  uint32_t rva = 0;
  uint32_t size = 0;
  if (!pe::findVersionResource(image.view, rva, size)) size = 0;
  // The caller allocates this much, and a hostile data entry may declare up
  // to 4 GiB; a block's own 16-bit length bounds what is ever used of it.
  size = std::min<uint32_t>(size, kMaxBlockLength);
  std::vector<uint8_t> bytes(size);
  if (size >= 2 && pe::readImageBytes(image.view, rva, bytes.data(), size)) {
    kept = KeptBlock{path, std::move(bytes)};
  }
  return size;
}

bool getFileVersionInfo(const std::wstring& path, uint32_t size, void* buffer) {
  if (kept.path.empty() || kept.path != path) return readVersionBlock(path, size, buffer);
  const auto count = static_cast<uint32_t>(std::min<size_t>(size, kept.bytes.size()));
  kept.path.clear();
  if (count < 2) return false;
  std::copy_n(kept.bytes.begin(), count, static_cast<uint8_t*>(buffer));
  // Later lookups trust the block's own length, so it must lie within the
  // bytes read.
  return blockLength(buffer) <= count;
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
