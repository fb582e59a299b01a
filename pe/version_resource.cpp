#include "pe/version_resource.h"

#include <algorithm>

#include "pe/headers.h"
#include "pe/records.h"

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
  ResourceDirectoryRecord table;
  if (!readImageRecord(view, tableRva, table)) return false;
  count = uint32_t{table.namedEntryCount} + table.idEntryCount;
  return true;
}

bool readEntry(const ImageView& view, uint64_t tableRva, uint32_t index, ResourceEntry& entry) {
  ResourceEntryRecord record;
  const uint64_t at = tableRva + sizeof(ResourceDirectoryRecord) + uint64_t{sizeof record} * index;
  if (!readImageRecord(view, at, record)) return false;
  entry = {record.name, record.target};
  return true;
}

// Picks the entry whose ID is `id`: Absent when the table has none, and
// ResourceTree when the table or an entry before it cannot be read.
ReadStatus pickEntry(const ImageView& view, uint64_t tableRva, uint32_t id, ResourceEntry& picked) {
  uint32_t count = 0;
  if (!readEntryCount(view, tableRva, count)) return ReadStatus::ResourceTree;
  for (uint32_t i = 0; i < count; ++i) {
    ResourceEntry entry;
    if (!readEntry(view, tableRva, i, entry)) return ReadStatus::ResourceTree;
    if (entry.name == id) {
      picked = entry;
      return ReadStatus::Read;
    }
  }
  return ReadStatus::Absent;
}

bool subdirectory(const ResourceEntry& entry, uint64_t resourceRva, uint64_t& tableRva) {
  if ((entry.target & kHighBit) == 0) return false;
  tableRva = resourceRva + (entry.target & ~kHighBit);
  return true;
}

}  // namespace

ReadStatus findResourceData(const Image& image, uint32_t type, uint32_t id, ReadStatus dataFault, uint32_t& rva,
                            uint32_t& size) {
  if (!image.hasOptionalHeader()) return ReadStatus::Headers;
  const ImageView& view = *image.view;
  DataDirectory directory;
  if (!findDataDirectory(view, image.headers, kResourceDirectory, directory)) return ReadStatus::Absent;
  const uint64_t resources = directory.rva;

  ResourceEntry typeEntry;
  uint64_t names = 0;
  if (ReadStatus picked = pickEntry(view, resources, type, typeEntry); picked != ReadStatus::Read) return picked;
  if (!subdirectory(typeEntry, resources, names)) return ReadStatus::ResourceTree;
  ResourceEntry name;
  uint64_t languages = 0;
  if (ReadStatus picked = pickEntry(view, names, id, name); picked != ReadStatus::Read) return picked;
  if (!subdirectory(name, resources, languages)) return ReadStatus::ResourceTree;
  ResourceEntry language;
  uint32_t languageCount = 0;
  if (!readEntryCount(view, languages, languageCount) || languageCount == 0 ||
      !readEntry(view, languages, 0, language) || (language.target & kHighBit) != 0) {
    return ReadStatus::ResourceTree;
  }
  // The data entry: the data's RVA (from the image's start) and its size.
  ResourceDataRecord data;
  if (!readImageRecordPrefix(view, resources + language.target, offsetof(ResourceDataRecord, codePage), data) ||
      data.dataRva == 0 || data.size == 0) {
    return dataFault;
  }
  rva = data.dataRva;
  size = data.size;
  return ReadStatus::Read;
}

ReadStatus findVersionResource(const Image& image, uint32_t& rva, uint32_t& size) {
  return findResourceData(image, kVersionType, kVersionId, ReadStatus::VersionResource, rva, size);
}

bool readVersionBlock(const Image& image, std::vector<uint8_t>& block) {
  constexpr uint32_t kMaxBlockLength = 0xFFFF;
  uint32_t rva = 0;
  uint32_t size = 0;
  if (findVersionResource(image, rva, size) != ReadStatus::Read) return false;
  block.resize(std::min(size, kMaxBlockLength));
  return readImageBytes(*image.view, rva, block.data(), block.size());
}

bool findRootValue(const uint8_t* block, uint32_t size, uint32_t& offset, uint32_t& length) {
  // wLength, wValueLength, then (as Windows tells them apart by the byte
  // after the lengths) either a 16-bit block's ANSI key or wType and a
  // UTF-16 key; the value follows the key's terminator at the next multiple
  // of 4. Nothing else is checked: not the block's length, the key's text,
  // nor the record's signature.
  ImageView view = contiguousView(block, size);
  VersionBlock16Record head;
  uint8_t marker = 0;
  if (!readImageRecord(view, 0, head) || !readImageBytes(view, sizeof head, &marker, 1)) return false;
  const uint16_t valueLength = head.valueLength;
  const bool ansi = marker >= 0x20 && marker < 0x80;  // a signed char from ' ' up
  const uint32_t unit = ansi ? 1 : 2;
  uint32_t at = static_cast<uint32_t>(ansi ? sizeof(VersionBlock16Record) : sizeof(VersionBlock32Record));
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
  FixedFileInfoRecord fixed;
  if (!readRecordAt(record, length, 0, fixed)) return false;
  info.fileVersionMs = fixed.fileVersionMs;
  info.fileVersionLs = fixed.fileVersionLs;
  info.productVersionMs = fixed.productVersionMs;
  info.productVersionLs = fixed.productVersionLs;
  return true;
}

}  // namespace pe
