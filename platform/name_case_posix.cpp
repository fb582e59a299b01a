#include "pe/ascii_fold.h"
#include "platform/name_case.h"
#include "platform/text.h"

namespace platform {
namespace {

#include "platform/upcase_table.inc"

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
    out[i] = pe::raiseAscii(static_cast<char>(c));
  }
  if (i == name.size()) return;
  key.resize(start + i);
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      key += pe::raiseAscii(static_cast<char>(c));
      ++i;
      continue;
    }
    const Utf8Sequence sequence = utf8SequenceAt(name, i);
    if (!sequence.valid || sequence.codePoint > 0xFFFF) {
      // A byte of a character beyond the BMP, or of no character: as it is.
      key += name[i];
      ++i;
      continue;
    }
    // A raised unit is encoded in as many bytes or fewer: never the start of
    // another sequence's continuation.
    appendCodePoint(key, upcaseUnit(static_cast<uint16_t>(sequence.codePoint)));
    i += sequence.length;
  }
}

}  // namespace platform
