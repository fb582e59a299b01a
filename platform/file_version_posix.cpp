#include <algorithm>

#include "platform/file_version.h"
#include "platform/image_mapping.h"
#include "platform/version_resource.h"

namespace platform {
namespace {

constexpr uint32_t kMaxBlockLength = 0xFFFF;

// The file mapped as an image, held only for one call.
struct ImageFile {
  FileHandle file = kInvalidFileHandle;
  MappingHandle mapping = kNoMapping;
  ImageView view;
};

bool openImage(const std::wstring& path, ImageFile& image) {
  image.file = openFileForReading(path);
  if (image.file == kInvalidFileHandle) return false;
  image.mapping = createImageMapping(image.file);
  if (image.mapping != kNoMapping && mapImageView(image.mapping, image.view)) return true;
  if (image.mapping != kNoMapping) closeMapping(image.mapping);
  closeFile(image.file);
  return false;
}

void closeImage(ImageFile& image) {
  unmapImageView(image.view);
  closeMapping(image.mapping);
  closeFile(image.file);
}

uint16_t blockLength(const void* buffer) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

uint32_t getFileVersionInfoSize(const std::wstring& path) {
  ImageFile image;
  if (!openImage(path, image)) return 0;
  uint32_t rva = 0;
  uint32_t size = 0;
  if (!findVersionResource(image.view, rva, size)) size = 0;
  closeImage(image);
  // The caller allocates this much, and a hostile data entry may declare up
  // to 4 GiB; a block's own 16-bit length bounds what is ever used of it.
  return std::min<uint32_t>(size, kMaxBlockLength);
}

bool getFileVersionInfo(const std::wstring& path, uint32_t size, void* buffer) {
  ImageFile image;
  if (!openImage(path, image)) return false;
  uint32_t rva = 0;
  uint32_t dataSize = 0;
  uint32_t count = 0;
  bool ok = findVersionResource(image.view, rva, dataSize);
  if (ok) {
    count = std::min(size, dataSize);
    ok = count >= 2 && readImageBytes(image.view, rva, buffer, count);
  }
  closeImage(image);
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
  if (!findFixedFileInfo(block, blockLength(buffer), offset, recordLength)) return false;
  value = block + offset;
  length = recordLength;
  return true;
}

}  // namespace platform
