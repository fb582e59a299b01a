#include "platform/name_case.h"

namespace platform {
namespace {

#include "platform/upcase_table.inc"

// The length of the valid UTF-8 sequence at `s`, or 0 when none begins there.
size_t sequenceLength(std::string_view s, size_t at, uint32_t& cp) {
  const auto lead = static_cast<unsigned char>(s[at]);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else {
    return 0;  // ASCII is handled by the caller; four bytes lie beyond the BMP
  }
  if (at + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(s[at + k]);
    if (k == 1 ? next < low || next > high : (next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3Fu);
  }
  return length;
}

void appendBmp(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

uint16_t upcaseUnit(uint16_t unit) {
  return static_cast<uint16_t>(unit + kUpcaseDelta[kUpcasePage[unit >> 8]][unit & 0xFF]);
}

void appendNameKey(std::string& key, std::string_view name) {
  const size_t start = key.size();
  key.resize(start + name.size());
  // Most names are ASCII: raised in place, a byte for a byte.
  size_t i = 0;
  for (char* out = key.data() + start; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) break;
    out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : static_cast<char>(c);
  }
  if (i == name.size()) return;
  key.resize(start + i);
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      key += c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : static_cast<char>(c);
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t length = sequenceLength(name, i, cp);
    if (length == 0) {
      // A byte of a character beyond the BMP, or of no character: as it is.
      key += name[i];
      ++i;
      continue;
    }
    // A raised unit is encoded in as many bytes or fewer: never the start of
    // another sequence's continuation.
    appendBmp(key, upcaseUnit(static_cast<uint16_t>(cp)));
    i += length;
  }
}

}  // namespace platform
