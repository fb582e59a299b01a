#include "pe/api_set_schema.h"

#include <utility>

#include "pe/ascii_fold.h"
#include "pe/headers.h"
#include "pe/image_view.h"
#include "pe/little_endian.h"
#include "pe/records.h"

namespace pe {
namespace {

constexpr char kSectionName[8] = {'.', 'a', 'p', 'i', 's', 'e', 't', '\0'};

template <class Record>
bool recordAt(const std::vector<uint8_t>& bytes, uint64_t at, Record& out) {
  return readRecordAt(bytes.data(), bytes.size(), at, out);
}

// Whether `count` records of `size` bytes from `at` lie inside `bytes`.
bool fits(const std::vector<uint8_t>& bytes, uint64_t at, uint64_t count, uint64_t size) {
  return at <= bytes.size() && count * size <= bytes.size() - at;
}

uint64_t entrySize(uint32_t version) {
  return version == 2 ? sizeof(ApiSetEntry2Record) : version == 4 ? sizeof(ApiSetEntry4Record) : sizeof(ApiSetEntry6Record);
}

uint64_t valueSize(uint32_t version) { return version == 2 ? sizeof(ApiSetValue2Record) : sizeof(ApiSetValueRecord); }

bool startsWithFolded(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (foldAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

// A UTF-16 name stored at `offset`, `length` bytes long.
struct StoredName {
  uint32_t offset = 0;
  uint32_t length = 0;
};

bool readable(const std::vector<uint8_t>& bytes, StoredName name) {
  return name.length % 2 == 0 && fits(bytes, name.offset, name.length, 1);
}

// A namespace entry, whatever the version's layout.
struct Entry {
  StoredName name;
  uint32_t hashedLength = 0;  // version 6
  uint32_t valuesOffset = 0;
  uint32_t valueCount = 0;  // version 6; the others keep it at the values' head
};

// Entry `index` (below schema.count: readApiSetSchema checked that the
// array lies inside the section).
bool readEntry(const ApiSetSchema& schema, uint64_t index, Entry& entry) {
  const uint64_t at = schema.entriesAt + index * entrySize(schema.version);
  if (schema.version == 2) {
    ApiSetEntry2Record record;
    if (!recordAt(schema.bytes, at, record)) return false;
    entry = {{record.nameOffset, record.nameLength}, 0, record.valuesOffset, 0};
  } else if (schema.version == 4) {
    ApiSetEntry4Record record;
    if (!recordAt(schema.bytes, at, record)) return false;
    entry = {{record.nameOffset, record.nameLength}, 0, record.valuesOffset, 0};
  } else {
    ApiSetEntry6Record record;
    if (!recordAt(schema.bytes, at, record)) return false;
    entry = {{record.nameOffset, record.nameLength}, record.hashedLength, record.valuesOffset, record.valueCount};
  }
  return true;
}

// Value `index` of the array at `at`, which fits in the section: the
// importing module's name and the host's.
bool readValue(const std::vector<uint8_t>& bytes, uint32_t version, uint64_t at, uint64_t index,
               StoredName& importer, StoredName& host) {
  at += index * valueSize(version);
  if (version == 2) {
    ApiSetValue2Record record;
    if (!recordAt(bytes, at, record)) return false;
    importer = {record.importerOffset, record.importerLength};
    host = {record.hostOffset, record.hostLength};
  } else {
    ApiSetValueRecord record;
    if (!recordAt(bytes, at, record)) return false;
    importer = {record.importerOffset, record.importerLength};
    host = {record.hostOffset, record.hostLength};
  }
  return true;
}

// `key` against a readable stored name, A-Z raised (the loaders keep their
// tables in the order of upper-cased names): below 0 when `key` comes first.
int compareFolded(const std::vector<uint8_t>& bytes, std::u16string_view key, StoredName name) {
  const size_t units = name.length / 2;
  for (size_t i = 0; i < key.size() && i < units; ++i) {
    const char16_t a = raiseAscii(key[i]);
    const char16_t b = raiseAscii(static_cast<char16_t>(loadU16(bytes.data() + name.offset + 2 * i)));
    if (a != b) return a < b ? -1 : 1;
  }
  return key.size() == units ? 0 : key.size() < units ? -1 : 1;
}

std::u16string nameText(const std::vector<uint8_t>& bytes, StoredName name) {
  std::u16string text(name.length / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(loadU16(bytes.data() + name.offset + 2 * i));
  return text;
}

// The host among `count` values at `at`: the one whose importing-module name
// is `importer`, searched among all but the first as the loaders search
// them (by halves, the values being sorted), else the first, the default.
ApiSetResolution pickValue(const std::vector<uint8_t>& bytes, uint32_t version, uint64_t at, uint32_t count,
                           std::u16string_view importer) {
  ApiSetResolution none{ApiSetAnswer::NoHost, {}};
  if (count == 0 || !fits(bytes, at, count, valueSize(version))) return none;
  uint64_t chosen = 0;
  if (count > 1 && !importer.empty()) {
    uint64_t low = 1, high = count;
    while (low < high) {
      const uint64_t middle = low + (high - low) / 2;
      StoredName name, host;
      if (!readValue(bytes, version, at, middle, name, host) || !readable(bytes, name)) break;
      const int order = compareFolded(bytes, importer, name);
      if (order == 0) {
        chosen = middle;
        break;
      }
      if (order < 0) high = middle;
      else low = middle + 1;
    }
  }
  StoredName name, host;
  if (!readValue(bytes, version, at, chosen, name, host) || !readable(bytes, host) || host.length == 0) return none;
  return {ApiSetAnswer::Host, nameText(bytes, host)};
}

// The host of `entry`, once the entry is known to match.
ApiSetResolution entryValue(const ApiSetSchema& schema, const Entry& entry, std::u16string_view importer) {
  const std::vector<uint8_t>& bytes = schema.bytes;
  if (schema.version == 6) return pickValue(bytes, 6, entry.valuesOffset, entry.valueCount, importer);
  // Versions 2 and 4: a count (after flags, in 4) heads the value array.
  if (schema.version == 4) {
    ApiSetValues4Record head;
    if (!recordAt(bytes, entry.valuesOffset, head)) return {ApiSetAnswer::NoHost, {}};
    return pickValue(bytes, 4, uint64_t{entry.valuesOffset} + sizeof head, head.count, importer);
  }
  ApiSetValues2Record head;
  if (!recordAt(bytes, entry.valuesOffset, head)) return {ApiSetAnswer::NoHost, {}};
  return pickValue(bytes, 2, uint64_t{entry.valuesOffset} + sizeof head, head.count, importer);
}

// Versions 2 and 4: the name without its four-character prefix and its
// ".dll", matched whole against the sorted entries.
ApiSetResolution resolveByName(const ApiSetSchema& schema, std::u16string_view name, std::u16string_view importer) {
  const bool known = startsWithFolded(name, u"api-") || (schema.version == 4 && startsWithFolded(name, u"ext-"));
  if (!known) return {};
  std::u16string_view key = name.substr(4);
  if (key.size() >= 4 && startsWithFolded(key.substr(key.size() - 4), u".dll")) key.remove_suffix(4);
  uint64_t low = 0, high = schema.count;
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    Entry entry;
    if (!readEntry(schema, middle, entry) || !readable(schema.bytes, entry.name)) return {};
    const int order = compareFolded(schema.bytes, key, entry.name);
    if (order == 0) return entryValue(schema, entry, importer);
    if (order < 0) high = middle;
    else low = middle + 1;
  }
  return {};
}

// Version 6: the name up to its last hyphen, hashed, found in the sorted
// hash table, then compared with the entry's hashed part.
ApiSetResolution resolveByHash(const ApiSetSchema& schema, std::u16string_view name, std::u16string_view importer) {
  if (!startsWithFolded(name, u"api-") && !startsWithFolded(name, u"ext-")) return {};
  const size_t hyphen = name.rfind(u'-');
  const std::u16string_view hashed = name.substr(0, hyphen);
  uint32_t hash = 0;
  for (char16_t c : hashed) hash = hash * schema.hashFactor + foldAscii(c);
  const std::vector<uint8_t>& bytes = schema.bytes;
  uint64_t low = 0, high = schema.count;
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    ApiSetHash6Record stored;
    if (!recordAt(bytes, schema.hashesAt + middle * sizeof stored, stored)) return {};
    if (hash < stored.hash) {
      high = middle;
    } else if (hash > stored.hash) {
      low = middle + 1;
    } else {
      Entry entry;
      if (stored.index >= schema.count || !readEntry(schema, stored.index, entry)) return {};
      // The hash only points at a candidate: its hashed part must be the
      // name's own text.
      if (!readable(bytes, entry.name) || entry.hashedLength > entry.name.length || entry.hashedLength % 2 != 0 ||
          compareFolded(bytes, hashed, {entry.name.offset, entry.hashedLength}) != 0)
        return {};
      return entryValue(schema, entry, importer);
    }
  }
  return {};
}

}  // namespace

ReadStatus findApiSetSection(const uint8_t* file, size_t size, uint64_t& offset, uint64_t& length) {
  const ImageView view = contiguousView(file, static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size));
  Headers headers;
  if (!parseHeaders(view, headers)) return ReadStatus::Headers;
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    SectionHeader section;
    if (!readSectionHeader(view, headers, i, section)) return ReadStatus::SectionTable;
    if (std::string_view(section.name.data(), 8) != std::string_view(kSectionName, 8)) continue;
    uint32_t bytes = section.rawSize;
    if (section.virtualSize != 0 && section.virtualSize < bytes) bytes = section.virtualSize;
    offset = section.rawOffset;
    length = bytes;
    return ReadStatus::Read;
  }
  return ReadStatus::Absent;
}

bool readApiSetSchema(std::vector<uint8_t> section, ApiSetSchema& schema) {
  ApiSetSchema read;
  read.bytes = std::move(section);
  const std::vector<uint8_t>& bytes = read.bytes;
  Le32 version;
  if (!recordAt(bytes, 0, version)) return false;
  read.version = version;
  if (read.version == 2) {
    ApiSetHeader2Record header;
    if (!recordAt(bytes, 0, header)) return false;
    read.count = header.count;
    read.entriesAt = sizeof header;
  } else if (read.version == 4) {
    ApiSetHeader4Record header;
    if (!recordAt(bytes, 0, header)) return false;
    read.count = header.count;
    read.entriesAt = sizeof header;
  } else if (read.version == 6) {
    ApiSetHeader6Record header;
    if (!recordAt(bytes, 0, header)) return false;
    read.count = header.count;
    read.entriesAt = header.entriesOffset;
    read.hashesAt = header.hashesOffset;
    read.hashFactor = header.hashFactor;
    if (!fits(bytes, read.hashesAt, read.count, sizeof(ApiSetHash6Record))) return false;
  } else {
    return false;
  }
  if (!fits(bytes, read.entriesAt, read.count, entrySize(read.version))) return false;
  schema = std::move(read);
  return true;
}

ApiSetResolution resolveApiSet(const ApiSetSchema& schema, std::u16string_view name, std::u16string_view importer) {
  switch (schema.version) {
    case 2:
    case 4:
      return resolveByName(schema, name, importer);
    case 6:
      return resolveByHash(schema, name, importer);
  }
  return {};
}

}  // namespace pe
