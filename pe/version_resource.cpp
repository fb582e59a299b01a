#include "pe/version_resource.h"

#include <algorithm>

#include "pe/headers.h"
#include "pe/little_endian.h"

namespace pe {
namespace {

constexpr uint32_t kVersionType = 16;
constexpr uint32_t kVersionId = 1;
constexpr uint32_t kHighBit = 0x80000000u;

struct ResourceEntry {
  uint32_t name = 0;    // an ID unless the high bit is set
  uint32_t target = 0;  // a subdirectory when the high bit is set, else a data entry
};

// How many entries, named and by ID, the directory table at `tableRva` has.
bool readEntryCount(const ImageView& view, uint64_t tableRva, uint32_t& count) {
  uint16_t named = 0;
  uint16_t ids = 0;
  if (!readImageU16(view, tableRva + 12, named) || !readImageU16(view, tableRva + 14, ids)) {
    return false;
  }
  count = uint32_t{named} + ids;
  return true;
}

bool readEntry(const ImageView& view, uint64_t tableRva, uint32_t index, ResourceEntry& entry) {
  uint64_t at = tableRva + 16 + uint64_t{8} * index;
  return readImageU32(view, at, entry.name) && readImageU32(view, at + 4, entry.target);
}

// Picks the entry whose ID is `id`.
bool pickEntry(const ImageView& view, uint64_t tableRva, uint32_t id, ResourceEntry& picked) {
  uint32_t count = 0;
  if (!readEntryCount(view, tableRva, count) || count == 0) return false;
  for (uint32_t i = 0; i < count; ++i) {
    ResourceEntry entry;
    if (!readEntry(view, tableRva, i, entry)) return false;
    if (entry.name == id) {
      picked = entry;
      return true;
    }
  }
  return false;
}

bool subdirectory(const ResourceEntry& entry, uint64_t resourceRva, uint64_t& tableRva) {
  if ((entry.target & kHighBit) == 0) return false;
  tableRva = resourceRva + (entry.target & ~kHighBit);
  return true;
}

}  // namespace

bool findVersionResource(const ImageView& view, uint32_t& rva, uint32_t& size) {
  DataDirectory directory;
  if (!findDataDirectory(view, kResourceDirectory, directory)) return false;
  const uint64_t resources = directory.rva;

  ResourceEntry type;
  uint64_t names = 0;
  if (!pickEntry(view, resources, kVersionType, type) ||
      !subdirectory(type, resources, names)) {
    return false;
  }
  ResourceEntry name;
  uint64_t languages = 0;
  if (!pickEntry(view, names, kVersionId, name) ||
      !subdirectory(name, resources, languages)) {
    return false;
  }
  ResourceEntry language;
  uint32_t languageCount = 0;
  if (!readEntryCount(view, languages, languageCount) || languageCount == 0 ||
      !readEntry(view, languages, 0, language) || (language.target & kHighBit) != 0) {
    return false;
  }
  // The data entry: the data's RVA (from the image's start) and its size.
  uint64_t dataEntry = resources + language.target;
  uint32_t dataRva = 0;
  uint32_t dataSize = 0;
  if (!readImageU32(view, dataEntry, dataRva) || !readImageU32(view, dataEntry + 4, dataSize) ||
      dataRva == 0 || dataSize == 0) {
    return false;
  }
  rva = dataRva;
  size = dataSize;
  return true;
}

bool readVersionBlock(const ImageView& view, std::vector<uint8_t>& block) {
  constexpr uint32_t kMaxBlockLength = 0xFFFF;
  uint32_t rva = 0;
  uint32_t size = 0;
  if (!findVersionResource(view, rva, size)) return false;
  block.resize(std::min(size, kMaxBlockLength));
  return readImageBytes(view, rva, block.data(), block.size());
}

bool findRootValue(const uint8_t* block, uint32_t size, uint32_t& offset, uint32_t& length) {
  // wLength, wValueLength, then (as Windows tells them apart by the byte
  // after the lengths) either a 16-bit block's ANSI key or wType and a
  // UTF-16 key; the value follows the key's terminator at the next multiple
  // of 4. Nothing else is checked: not the block's length, the key's text,
  // nor the record's signature.
  ImageView view = contiguousView(block, size);
  uint16_t valueLength = 0;
  uint8_t marker = 0;
  if (!readImageU16(view, 2, valueLength) || !readImageBytes(view, 4, &marker, 1)) return false;
  const bool ansi = marker >= 0x20 && marker < 0x80;  // a signed char from ' ' up
  const uint32_t unit = ansi ? 1 : 2;
  uint32_t at = ansi ? 4 : 6;
  for (;; at += unit) {
    uint16_t c = 0;
    uint8_t byte = 0;
    const bool read = ansi ? readImageBytes(view, at, &byte, 1) : readImageU16(view, at, c);
    if (!read) return false;  // no terminator inside the resource
    if ((ansi ? byte : c) == 0) break;
  }
  const uint32_t valueAt = (at + unit + 3) & ~3u;
  if (valueAt > size) return false;
  offset = valueAt;
  length = std::min<uint32_t>(valueLength, size - valueAt);
  return true;
}

bool decodeFixedFileInfo(const uint8_t* record, uint32_t length, FixedFileInfo& info) {
  if (length < kFixedFileInfoSize) return false;
  info.fileVersionMs = loadU32(record + 8);
  info.fileVersionLs = loadU32(record + 12);
  info.productVersionMs = loadU32(record + 16);
  info.productVersionLs = loadU32(record + 20);
  return true;
}

}  // namespace pe
