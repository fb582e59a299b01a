#include "pe/api_set_schema.h"

#include <utility>

#include "pe/ascii_fold.h"
#include "pe/headers.h"
#include "pe/image_view.h"
#include "pe/little_endian.h"

namespace pe {
namespace {

constexpr char kSectionName[8] = {'.', 'a', 'p', 'i', 's', 'e', 't', '\0'};

// The layout of one version: where its records lie and how wide they are.
struct Layout {
  uint32_t headerSize;
  uint32_t entrySize;
  uint32_t entryNameAt;   // NameOffset within an entry; NameLength follows it
  uint32_t entryValueAt;  // v2/v4: the offset of the value array; v6: ValueOffset, ValueCount follows
  uint32_t valueSize;
  uint32_t valueNameAt;  // NameOffset within a value; NameLength, ValueOffset, ValueLength follow
};

constexpr Layout kLayout2{8, 12, 0, 8, 16, 0};
constexpr Layout kLayout4{16, 24, 4, 20, 20, 4};
constexpr Layout kLayout6{28, 24, 4, 16, 20, 4};

const Layout& layoutOf(uint32_t version) {
  return version == 2 ? kLayout2 : version == 4 ? kLayout4 : kLayout6;
}

bool u32At(const std::vector<uint8_t>& bytes, uint64_t at, uint32_t& out) {
  if (at > bytes.size() || bytes.size() - at < 4) return false;
  out = loadU32(bytes.data() + at);
  return true;
}

// Whether `count` records of `size` bytes from `at` lie inside `bytes`.
bool fits(const std::vector<uint8_t>& bytes, uint64_t at, uint64_t count, uint64_t size) {
  return at <= bytes.size() && count * size <= bytes.size() - at;
}

// The loaders keep their tables in the order of upper-cased names.
char16_t upperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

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

bool nameAt(const std::vector<uint8_t>& bytes, uint64_t at, StoredName& name) {
  return u32At(bytes, at, name.offset) && u32At(bytes, at + 4, name.length) && readable(bytes, name);
}

// `key` against a readable stored name, A-Z folded: below 0 when `key` comes
// first.
int compareFolded(const std::vector<uint8_t>& bytes, std::u16string_view key, StoredName name) {
  const size_t units = name.length / 2;
  for (size_t i = 0; i < key.size() && i < units; ++i) {
    const char16_t a = upperAscii(key[i]);
    const char16_t b = upperAscii(static_cast<char16_t>(loadU16(bytes.data() + name.offset + 2 * i)));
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
ApiSetResolution pickValue(const std::vector<uint8_t>& bytes, const Layout& layout, uint64_t at, uint32_t count,
                           std::u16string_view importer) {
  ApiSetResolution none{ApiSetAnswer::NoHost, {}};
  if (count == 0 || !fits(bytes, at, count, layout.valueSize)) return none;
  uint64_t chosen = 0;
  if (count > 1 && !importer.empty()) {
    uint64_t low = 1, high = count;
    while (low < high) {
      const uint64_t middle = low + (high - low) / 2;
      StoredName name;
      if (!nameAt(bytes, at + middle * layout.valueSize + layout.valueNameAt, name)) break;
      const int order = compareFolded(bytes, importer, name);
      if (order == 0) {
        chosen = middle;
        break;
      }
      if (order < 0) high = middle;
      else low = middle + 1;
    }
  }
  StoredName host;
  if (!nameAt(bytes, at + chosen * layout.valueSize + layout.valueNameAt + 8, host) || host.length == 0) return none;
  return {ApiSetAnswer::Host, nameText(bytes, host)};
}

// The host of the entry at `entry`, once the entry is known to match.
ApiSetResolution entryValue(const ApiSetSchema& schema, const Layout& layout, uint64_t entry,
                            std::u16string_view importer) {
  const std::vector<uint8_t>& bytes = schema.bytes;
  uint32_t valuesAt = 0;
  uint32_t count = 0;
  if (!u32At(bytes, entry + layout.entryValueAt, valuesAt)) return {ApiSetAnswer::NoHost, {}};
  if (schema.version == 6) {
    if (!u32At(bytes, entry + layout.entryValueAt + 4, count)) return {ApiSetAnswer::NoHost, {}};
    return pickValue(bytes, layout, valuesAt, count, importer);
  }
  // Versions 2 and 4: a count (after flags, in 4) heads the value array.
  const uint32_t countAt = schema.version == 4 ? 4 : 0;
  if (!u32At(bytes, uint64_t{valuesAt} + countAt, count)) return {ApiSetAnswer::NoHost, {}};
  return pickValue(bytes, layout, uint64_t{valuesAt} + countAt + 4, count, importer);
}

// Versions 2 and 4: the name without its four-character prefix and its
// ".dll", matched whole against the sorted entries.
ApiSetResolution resolveByName(const ApiSetSchema& schema, std::u16string_view name, std::u16string_view importer) {
  const bool known = startsWithFolded(name, u"api-") || (schema.version == 4 && startsWithFolded(name, u"ext-"));
  if (!known) return {};
  std::u16string_view key = name.substr(4);
  if (key.size() >= 4 && startsWithFolded(key.substr(key.size() - 4), u".dll")) key.remove_suffix(4);
  const Layout& layout = layoutOf(schema.version);
  uint64_t low = 0, high = schema.count;
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    const uint64_t entry = schema.entriesAt + middle * layout.entrySize;
    StoredName stored;
    if (!nameAt(schema.bytes, entry + layout.entryNameAt, stored)) return {};
    const int order = compareFolded(schema.bytes, key, stored);
    if (order == 0) return entryValue(schema, layout, entry, importer);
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
    uint32_t stored = 0;
    if (!u32At(bytes, schema.hashesAt + middle * 8, stored)) return {};
    if (hash < stored) {
      high = middle;
    } else if (hash > stored) {
      low = middle + 1;
    } else {
      uint32_t index = 0;
      if (!u32At(bytes, schema.hashesAt + middle * 8 + 4, index) || index >= schema.count) return {};
      const Layout& layout = layoutOf(6);
      const uint64_t entry = schema.entriesAt + uint64_t{index} * layout.entrySize;
      StoredName entryName;
      uint32_t hashedLength = 0;
      // The hash only points at a candidate: its hashed part must be the
      // name's own text.
      if (!nameAt(bytes, entry + layout.entryNameAt, entryName) || !u32At(bytes, entry + 12, hashedLength) ||
          hashedLength > entryName.length || hashedLength % 2 != 0 ||
          compareFolded(bytes, hashed, {entryName.offset, hashedLength}) != 0)
        return {};
      return entryValue(schema, layout, entry, importer);
    }
  }
  return {};
}

}  // namespace

bool findApiSetSection(const uint8_t* file, size_t size, uint64_t& offset, uint64_t& length) {
  const ImageView view = contiguousView(file, static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size));
  Headers headers;
  if (!parseHeaders(view, headers)) return false;
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    SectionHeader section;
    if (!readSectionHeader(view, headers, i, section)) return false;
    if (std::string_view(section.name.data(), 8) != std::string_view(kSectionName, 8)) continue;
    uint32_t bytes = section.rawSize;
    if (section.virtualSize != 0 && section.virtualSize < bytes) bytes = section.virtualSize;
    offset = section.rawOffset;
    length = bytes;
    return true;
  }
  return false;
}

bool readApiSetSchema(std::vector<uint8_t> section, ApiSetSchema& schema) {
  ApiSetSchema read;
  read.bytes = std::move(section);
  const std::vector<uint8_t>& bytes = read.bytes;
  if (!u32At(bytes, 0, read.version)) return false;
  if (read.version != 2 && read.version != 4 && read.version != 6) return false;
  const Layout& layout = layoutOf(read.version);
  if (!fits(bytes, 0, 1, layout.headerSize)) return false;
  if (read.version == 2) {
    u32At(bytes, 4, read.count);
    read.entriesAt = 8;
  } else {
    u32At(bytes, 12, read.count);
    read.entriesAt = layout.headerSize;
  }
  if (read.version == 6) {
    u32At(bytes, 16, read.entriesAt);
    u32At(bytes, 20, read.hashesAt);
    u32At(bytes, 24, read.hashFactor);
    if (!fits(bytes, read.hashesAt, read.count, 8)) return false;
  }
  if (!fits(bytes, read.entriesAt, read.count, layout.entrySize)) return false;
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
