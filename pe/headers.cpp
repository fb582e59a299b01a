#include "pe/headers.h"

namespace pe {
namespace {

constexpr uint16_t kDosSignature = 0x5A4D;     // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint32_t kPeOffsetField = 0x3C;

bool readU64(const ImageView& view, uint64_t at, uint64_t& out) {
  uint32_t low = 0;
  uint32_t high = 0;
  if (!readImageU32(view, at, low) || !readImageU32(view, at + 4, high)) return false;
  out = (uint64_t{high} << 32) | low;
  return true;
}

// The fields both optional-header forms share, at offsets from its start.
bool readOptionalHeader(const ImageView& view, Headers& h) {
  const uint64_t at = h.optionalHeaderAt();
  uint16_t magic = 0;
  if (!readImageU16(view, at, magic)) return false;
  if (magic != kPe32Magic && magic != kPe32PlusMagic) return false;
  const bool plus = magic == kPe32PlusMagic;
  Headers read = h;
  if (!readImageU32(view, at + 16, read.entryPointRva)) return false;
  if (plus) {
    if (!readU64(view, at + 24, read.imageBase)) return false;
  } else {
    uint32_t base = 0;
    if (!readImageU32(view, at + 28, base)) return false;
    read.imageBase = base;
  }
  if (!readImageU32(view, at + 32, read.sectionAlignment) ||
      !readImageU32(view, at + 36, read.fileAlignment) ||
      !readImageU32(view, at + 56, read.imageSize) ||
      !readImageU32(view, at + 60, read.headersSize)) {
    return false;
  }
  read.magic = magic;
  const uint64_t countAt = at + (plus ? 108 : 92);
  read.dataDirectoriesAt = countAt + 4;
  if (!readImageU32(view, countAt, read.dataDirectoryCount)) read.dataDirectoryCount = 0;
  h = read;
  return true;
}

}  // namespace

bool readPeOffset(const ImageView& view, uint32_t& offset) {
  return readImageU32(view, kPeOffsetField, offset);
}

bool parseHeaders(const ImageView& view, Headers& headers) {
  uint16_t dosSignature = 0;
  if (!readImageU16(view, 0, dosSignature) || dosSignature != kDosSignature) return false;
  uint32_t rawOffset = 0;
  if (!readImageU32(view, kPeOffsetField, rawOffset)) return false;
  // The field is signed: a negative offset points before the image.
  if (static_cast<int32_t>(rawOffset) < 0) return false;
  uint32_t signature = 0;
  if (!readImageU32(view, rawOffset, signature) || signature != kPeSignature) return false;

  Headers h;
  h.peOffset = rawOffset;
  const uint64_t fileHeader = uint64_t{rawOffset} + 4;
  if (!readImageU16(view, fileHeader, h.machine) ||
      !readImageU16(view, fileHeader + 2, h.sectionCount) ||
      !readImageU32(view, fileHeader + 4, h.timeDateStamp) ||
      !readImageU16(view, fileHeader + 16, h.optionalHeaderSize) ||
      !readImageU16(view, fileHeader + 18, h.characteristics)) {
    return false;
  }
  readOptionalHeader(view, h);
  headers = h;
  return true;
}

bool findDataDirectory(const ImageView& view, const Headers& headers, uint32_t index,
                       DataDirectory& directory) {
  if (headers.magic == 0 || index >= headers.dataDirectoryCount) return false;
  const uint64_t at = headers.dataDirectoriesAt + uint64_t{8} * index;
  DataDirectory read;
  if (!readImageU32(view, at, read.rva) || read.rva == 0) return false;
  if (!readImageU32(view, at + 4, read.size)) read.size = 0;  // the address alone serves
  directory = read;
  return true;
}

bool findDataDirectory(const ImageView& view, uint32_t index, DataDirectory& directory) {
  Headers headers;
  return parseHeaders(view, headers) && findDataDirectory(view, headers, index, directory);
}

bool readSectionHeader(const ImageView& view, const Headers& headers, uint32_t index,
                       SectionHeader& section) {
  if (index >= headers.sectionCount) return false;
  const uint64_t at = headers.sectionTableAt() + uint64_t{kSectionHeaderSize} * index;
  SectionHeader read;
  if (!readImageBytes(view, at, read.name.data(), read.name.size()) ||
      !readImageU32(view, at + 8, read.virtualSize) || !readImageU32(view, at + 12, read.rva) ||
      !readImageU32(view, at + 16, read.rawSize) || !readImageU32(view, at + 20, read.rawOffset) ||
      !readImageU32(view, at + 36, read.characteristics)) {
    return false;
  }
  section = read;
  return true;
}

}  // namespace pe
