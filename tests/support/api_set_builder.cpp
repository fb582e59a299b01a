/*
 * Lays out an API-set schema in one pass. Contracts are sorted by their stored name with ASCII
 * letters upper-cased; then the offsets of the entry array, the version-6 hash table, the value
 * records and the name area are all computed before any field is written. Header, entries and
 * values are written with put32 into a zeroed buffer of that size, while NameArea, whose base is
 * the name area's start, hands out final name offsets and collects the UTF-16LE bytes that are
 * appended last. schemaFile wraps the bytes as the `.apiset` section of a PE built by pe_builder.
 */
#include "tests/support/api_set_builder.h"

#include <algorithm>

#include "tests/support/pe_builder.h"

namespace api_set_builder {
namespace {

using pe_builder::put32;

// Only a to z change, so the sort in buildSchema is case-blind for ASCII letters and plain byte
// order otherwise.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// Folds A to Z to lower case, then hash = hash * factor + byte, wrapping modulo 2^32; with factor
// 31, "ab" gives 97, then 97 * 31 + 98 = 3105.
uint32_t hashOf(const std::string& text, uint32_t factor) {
  uint32_t hash = 0;
  for (char c : text) hash = hash * factor + static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return hash;
}

// Names as UTF-16LE at the end of the data; gives where each went.
struct NameArea {
  std::vector<uint8_t> bytes;
  uint32_t base = 0;
  // Each char becomes that byte and a zero byte, so only ASCII text gives correct UTF-16LE; the
  // result is the name's offset from the start of the data.
  uint32_t add(const std::string& text) {
    const uint32_t at = base + static_cast<uint32_t>(bytes.size());
    for (char c : text) {
      bytes.push_back(static_cast<uint8_t>(c));
      bytes.push_back(0);
    }
    return at;
  }
};

}  // namespace

Contract contract(const std::string& name, const std::string& host) { return {name, {{"", host}}}; }

Layout layoutOf(uint32_t version) {
  // Any version other than 2 or 4 gets the version-6 layout.
  if (version == 2) return {4, 8, 12, 0};
  if (version == 4) return {12, 16, 24, 4};
  return {12, 28, 24, 4};
}

std::vector<uint8_t> buildSchema(uint32_t version, std::vector<Contract> contracts, uint32_t hashFactor) {
  const bool v6 = version == 6;
  // substr(4) throws std::out_of_range on a name shorter than four characters.
  auto stored = [&](const Contract& c) { return v6 ? c.name : c.name.substr(4); };
  std::sort(contracts.begin(), contracts.end(),
            [&](const Contract& a, const Contract& b) { return upper(stored(a)) < upper(stored(b)); });
  const Layout layout = layoutOf(version);
  const uint32_t count = static_cast<uint32_t>(contracts.size());
  const uint32_t hashesAt = layout.entriesAt + count * layout.entrySize;
  // In version 6 each contract has an 8-byte hash-table slot (hash, entry index) ahead of the
  // value records.
  uint32_t valuesAt = v6 ? hashesAt + 8 * count : hashesAt;
  // Value records: version 2 a count and 16-byte values, version 4 flags, a
  // count and 20-byte values, version 6 the 20-byte values alone.
  const uint32_t valueSize = version == 2 ? 16 : 20;
  const uint32_t arrayHead = version == 2 ? 4 : version == 4 ? 8 : 0;
  uint32_t namesAt = valuesAt;
  // Example, version 4 with two one-value contracts: entries at 16 of 24 bytes each give 64, each
  // record adds 8 + 20, so names start at 120.
  for (const Contract& c : contracts) namesAt += arrayHead + valueSize * static_cast<uint32_t>(c.values.size());

  std::vector<uint8_t> out(namesAt);
  NameArea names{{}, namesAt};
  put32(out, 0, version);
  put32(out, layout.countAt, count);
  // The size word is zeroed here and set at the end, once the names are appended.
  if (version != 2) put32(out, 4, 0);  // Size, filled in below
  if (v6) {
    put32(out, 16, layout.entriesAt);
    put32(out, 20, hashesAt);
    put32(out, 24, hashFactor);
  }
  std::vector<std::pair<uint32_t, uint32_t>> hashes;
  for (uint32_t i = 0; i < count; ++i) {
    const Contract& c = contracts[i];
    const std::string name = stored(c);
    const uint32_t entry = layout.entriesAt + i * layout.entrySize;
    put32(out, entry + layout.entryNameAt, names.add(name));
    put32(out, entry + layout.entryNameAt + 4, static_cast<uint32_t>(2 * name.size()));
    if (v6) {
      // The hashed part stops before the last hyphen: "api-ms-win-crt-runtime-l1-1-0" hashes
      // "api-ms-win-crt-runtime-l1-1"; with no hyphen, rfind gives npos and the whole name is
      // hashed.
      const std::string hashed = name.substr(0, name.rfind('-'));
      put32(out, entry + 12, static_cast<uint32_t>(2 * hashed.size()));
      put32(out, entry + 16, valuesAt);
      put32(out, entry + 20, static_cast<uint32_t>(c.values.size()));
      hashes.push_back({hashOf(hashed, hashFactor), i});
    } else {
      put32(out, entry + (version == 2 ? 8 : 20), valuesAt);
      // The value count sits just before the values: at the record's start in version 2, after the
      // flags word in version 4.
      put32(out, valuesAt + arrayHead - 4, static_cast<uint32_t>(c.values.size()));
    }
    const uint32_t fieldsAt = version == 2 ? 0 : 4;
    uint32_t value = valuesAt + arrayHead;
    for (const Value& v : c.values) {
      // An empty importer or host writes offset 0 and length 0 and adds no name bytes.
      put32(out, value + fieldsAt, v.importer.empty() ? 0 : names.add(v.importer));
      put32(out, value + fieldsAt + 4, static_cast<uint32_t>(2 * v.importer.size()));
      put32(out, value + fieldsAt + 8, v.host.empty() ? 0 : names.add(v.host));
      put32(out, value + fieldsAt + 12, static_cast<uint32_t>(2 * v.host.size()));
      value += valueSize;
    }
    valuesAt = value;
  }
  // Pairs sort by hash, and equal hashes by entry index.
  std::sort(hashes.begin(), hashes.end());
  for (uint32_t i = 0; i < hashes.size(); ++i) {
    put32(out, hashesAt + 8 * i, hashes[i].first);
    put32(out, hashesAt + 8 * i + 4, hashes[i].second);
  }
  out.insert(out.end(), names.bytes.begin(), names.bytes.end());
  if (version != 2) put32(out, 4, static_cast<uint32_t>(out.size()));
  return out;
}

std::vector<uint8_t> schemaFile(const std::vector<uint8_t>& section) {
  pe_builder::Image image;
  image.sections.push_back({".apiset", section});
  return pe_builder::buildPe(image);
}

}  // namespace api_set_builder
