// The index of a profile's export tables, in the extra field of its gzip
// header (RFC 1952, 2.3.1.1), one subfield:
//
//   subfield  = "T" "V" length:u16le format count entry*   ; length: of what follows it
//   format    = %x01
//   count     = leb128                      ; as many entries as modules
//   entry     = compressed:leb128 text:leb128
//
// Each entry's numbers are how far it lies past the entry before it (the
// first: past the start of the deflate data and of the text), so each but
// the first is above zero. A leb128 number is 7 bits a byte, low bits
// first, the top bit set on every byte but the last; at most 64 bits.
#include "profile/gzip_index.h"

#include <cstring>

#include "profile/model.h"

namespace {

constexpr uint8_t kIndexId1 = 'T';
constexpr uint8_t kIndexId2 = 'V';
constexpr uint8_t kIndexFormat = 1;
constexpr size_t kMaxExtraLength = 0xFFFF;

bool readLeb128(const uint8_t*& at, const uint8_t* end, uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; at < end && shift < 64; shift += 7) {
    const uint8_t byte = *at++;
    value |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

void appendLeb128(std::string& out, uint64_t value) {
  do {
    const auto low = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
    out += static_cast<char>(value != 0 ? low | 0x80 : low);
  } while (value != 0);
}

void appendLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

bool parseGzipIndex(const uint8_t* at, const uint8_t* end, uint64_t compressedSize,
                    std::vector<ExportsEntryAt>& entries) {
  uint64_t count = 0;
  if (at == end || *at++ != kIndexFormat || !readLeb128(at, end, count) ||
      count > static_cast<uint64_t>(end - at) / 2)
    return false;
  entries.reserve(static_cast<size_t>(count));
  ExportsEntryAt last;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t compressed = 0, text = 0;
    if (!readLeb128(at, end, compressed) || !readLeb128(at, end, text)) return false;
    if (i > 0 && (compressed == 0 || text == 0)) return false;
    if (compressed > compressedSize - last.compressed || text > UINT64_MAX / 2 - last.text) return false;
    last = {last.compressed + compressed, last.text + text};
    entries.push_back(last);
  }
  return at == end;
}

bool readGzipLayout(const std::vector<uint8_t>& head, uint64_t fileSize, bool withIndex, GzipLayout& layout) {
  constexpr uint8_t kExtra = 4, kName = 8, kComment = 16, kHeaderCrc = 2;
  if (head.size() < 10 || head[0] != 0x1F || head[1] != 0x8B || head[2] != 8) return false;
  const uint8_t flags = head[3];
  size_t at = 10;
  const uint8_t* extra = nullptr;
  size_t extraLength = 0;
  if (flags & kExtra) {
    if (head.size() - at < 2) return false;
    extraLength = head[at] | size_t{head[at + 1]} << 8;
    at += 2;
    if (head.size() - at < extraLength) return false;
    extra = head.data() + at;
    at += extraLength;
  }
  for (const uint8_t text : {kName, kComment}) {
    if ((flags & text) == 0) continue;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(head.data() + at, 0, head.size() - at));
    if (zero == nullptr) return false;
    at = static_cast<size_t>(zero - head.data()) + 1;
  }
  if (flags & kHeaderCrc) at += 2;
  if (at > head.size()) return false;
  layout.dataStart = at;
  // The subfields: two id bytes and a length each.
  for (size_t k = 0; extra != nullptr && extraLength - k >= 4;) {
    const size_t length = extra[k + 2] | size_t{extra[k + 3]} << 8;
    if (extraLength - k - 4 < length) break;
    if (extra[k] == kIndexId1 && extra[k + 1] == kIndexId2 && fileSize >= at) {
      layout.written = true;
      const uint8_t* count = extra + k + 5;
      const uint8_t* const end = extra + k + 4 + length;
      if (length >= 2 && extra[k + 4] == kIndexFormat && readLeb128(count, end, layout.modules)) {
        // Each entry takes two bytes at least: a count its bytes cannot
        // hold is never reserved for.
        layout.countTooLarge = layout.modules > static_cast<uint64_t>(end - count) / 2 ||
                               layout.modules > kMaxProfileModules;
        if (layout.countTooLarge) layout.modules = 0;
      }
      if (!withIndex) break;
      layout.indexed = parseGzipIndex(extra + k + 4, extra + k + 4 + length, fileSize - at, layout.entries);
      if (!layout.indexed) layout.entries.clear();
      break;
    }
    k += 4 + length;
  }
  return true;
}

std::string gzipHeader(const std::vector<ExportsEntryAt>& entries) {
  std::string index(1, static_cast<char>(kIndexFormat));
  appendLeb128(index, entries.size());
  ExportsEntryAt last;
  for (const ExportsEntryAt& entry : entries) {
    appendLeb128(index, entry.compressed - last.compressed);
    appendLeb128(index, entry.text - last.text);
    last = entry;
  }
  const bool fits = index.size() + 4 <= kMaxExtraLength;
  std::string header = {'\x1F', '\x8B', 8, static_cast<char>(fits ? 4 : 0), 0, 0, 0, 0, 2, '\xFF'};
  if (fits) {
    appendLittleEndian(header, index.size() + 4, 2);
    header += static_cast<char>(kIndexId1);
    header += static_cast<char>(kIndexId2);
    appendLittleEndian(header, index.size(), 2);
    header += index;
  }
  return header;
}

std::string gzipTrailer(uint32_t crc, uint64_t textSize) {
  std::string trailer;
  appendLittleEndian(trailer, crc, 4);
  appendLittleEndian(trailer, textSize, 4);
  return trailer;
}
