/*
 * Finds the PE header through the DOS header's pointer at 0x3C and reads one data directory's RVA
 * from the optional header. Each read through readImageU16 or readImageU32 can fail, and any
 * failure gives false.
 */
#include "platform/pe_headers.h"

namespace platform {
namespace {

constexpr uint16_t kDosSignature = 0x5A4D;     // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kPe32Magic = 0x010B;
constexpr uint16_t kPe32PlusMagic = 0x020B;

}  // namespace

bool findPeHeader(const ImageView& view, uint64_t& peOffset) {
  uint16_t dosSignature = 0;
  if (!readImageU16(view, 0, dosSignature) || dosSignature != kDosSignature) return false;
  uint32_t rawOffset = 0;
  if (!readImageU32(view, 0x3C, rawOffset)) return false;
  // The field is signed: a negative offset points before the image.
  if (static_cast<int32_t>(rawOffset) < 0) return false;
  uint32_t signature = 0;
  if (!readImageU32(view, rawOffset, signature) || signature != kPeSignature) return false;
  peOffset = rawOffset;
  return true;
}

bool dataDirectoryRva(const ImageView& view, uint32_t index, uint32_t& rva) {
  uint64_t peOffset = 0;
  if (!findPeHeader(view, peOffset)) return false;
  uint64_t optional = peOffset + 24;  // after the signature and the file header
  uint16_t magic = 0;
  if (!readImageU16(view, optional, magic)) return false;
  uint64_t countAt = 0;
  uint64_t entriesAt = 0;
  if (magic == kPe32Magic) {
    // PE32+ widens the image base and the four stack and heap sizes to 8 bytes, so its count and
    // entries sit 16 bytes later.
    countAt = optional + 92, entriesAt = optional + 96;
  } else if (magic == kPe32PlusMagic) {
    countAt = optional + 108, entriesAt = optional + 112;
  } else {
    return false;
  }
  uint32_t count = 0;
  // An index at or past the header's directory count means the directory is absent.
  if (!readImageU32(view, countAt, count) || index >= count) return false;
  uint32_t value = 0;
  // Each entry is 8 bytes, RVA then size; a zero RVA also counts as absent.
  if (!readImageU32(view, entriesAt + 8ull * index, value) || value == 0) return false;
  rva = value;
  return true;
}

}  // namespace platform
