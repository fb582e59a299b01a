/*
 * Reads the DOS header, the NT headers and the optional header of an image view into a Headers
 * value, then finds data directory entries and section headers at the offsets it recorded.
 * parseHeaders has to run first: findDataDirectory relies on magic and dataDirectoriesAt, and
 * readSectionHeader on optionalHeaderSize and sectionCount. When the optional header is missing or
 * cannot be read, parseHeaders still succeeds but leaves magic at 0, so no directories are found.
 */
#include "pe/headers.h"

namespace pe {
namespace {

constexpr uint16_t kDosSignature = 0x5A4D;     // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"

// The fields of either optional header form. The data directory count may
// lie past the view's end when the fixed part does not: no directories then.
template <class Record>
bool readOptionalFields(const ImageView& view, uint64_t at, Headers& h) {
  Record record;
  if (!readImageRecordPrefix(view, at, kOptionalHeaderFixedPart, record)) return false;
  h.entryPointRva = record.entryPointRva;
  h.imageBase = record.imageBase;
  h.sectionAlignment = record.sectionAlignment;
  h.fileAlignment = record.fileAlignment;
  h.imageSize = record.imageSize;
  h.headersSize = record.headersSize;
  h.dataDirectoryCount = record.dataDirectoryCount;
  // The directories begin after the whole record, even though only its fixed part had to lie
  // inside the view.
  h.dataDirectoriesAt = at + sizeof record;
  return true;
}

bool readOptionalHeader(const ImageView& view, Headers& h) {
  const uint64_t at = h.optionalHeaderAt();
  Le16 magic;
  if (!readImageRecord(view, at, magic)) return false;
  if (magic != kPe32Magic && magic != kPe32PlusMagic) return false;
  // The fields are filled into a copy, so h changes only once every read has succeeded.
  Headers read = h;
  const bool fields = magic == kPe32PlusMagic ? readOptionalFields<OptionalHeader64Record>(view, at, read)
                                              : readOptionalFields<OptionalHeader32Record>(view, at, read);
  if (!fields) return false;
  read.magic = magic;
  h = read;
  return true;
}

}  // namespace

bool parseHeaders(const ImageView& view, Headers& headers) {
  DosHeaderRecord dos;
  if (!readImageRecord(view, 0, dos) || dos.magic != kDosSignature) return false;
  const uint32_t rawOffset = dos.peOffset;
  // The field is signed: a negative offset points before the image.
  if (static_cast<int32_t>(rawOffset) < 0) return false;
  NtHeadersRecord nt;
  if (!readImageRecord(view, rawOffset, nt) || nt.signature != kPeSignature) return false;

  Headers h;
  h.peOffset = rawOffset;
  h.machine = nt.file.machine;
  h.sectionCount = nt.file.sectionCount;
  h.timeDateStamp = nt.file.timeDateStamp;
  h.optionalHeaderSize = nt.file.optionalHeaderSize;
  h.characteristics = nt.file.characteristics;
  // Its result is ignored: when the read fails, h keeps magic 0 and the headers still count as
  // read.
  readOptionalHeader(view, h);
  headers = h;
  return true;
}

Image readImage(const ImageView& view) {
  Image image;
  image.view = &view;
  // With a null base, status keeps its default of Headers and nothing is read.
  if (view.base != nullptr && parseHeaders(view, image.headers)) image.status = ReadStatus::Read;
  return image;
}

bool findDataDirectory(const ImageView& view, const Headers& headers, uint32_t index,
                       DataDirectory& directory) {
  // A magic of 0 means the optional header was never read, so dataDirectoryCount and
  // dataDirectoriesAt are unset.
  if (headers.magic == 0 || index >= headers.dataDirectoryCount) return false;
  // The entry offset is computed in 64 bits, so index times entry size cannot wrap.
  const uint64_t at = headers.dataDirectoriesAt + uint64_t{sizeof(DataDirectoryRecord)} * index;
  // The address alone serves when the size lies past the view's end.
  DataDirectoryRecord record;
  if (!readImageRecordPrefix(view, at, offsetof(DataDirectoryRecord, size), record) || record.rva == 0) return false;
  directory = {record.rva, record.size};
  return true;
}

bool readSectionHeader(const ImageView& view, const Headers& headers, uint32_t index,
                       SectionHeader& section) {
  if (index >= headers.sectionCount) return false;
  SectionHeaderRecord record;
  // The table starts after the optional header, at the size its field records, which may differ
  // from the record's real size.
  if (!readImageRecord(view, headers.sectionTableAt() + uint64_t{sizeof record} * index, record)) return false;
  // All eight name bytes are copied as they stand, and no zero is added.
  std::memcpy(section.name.data(), record.name, section.name.size());
  section.virtualSize = record.virtualSize;
  section.rva = record.rva;
  section.rawSize = record.rawSize;
  section.rawOffset = record.rawOffset;
  section.characteristics = record.characteristics;
  return true;
}

}  // namespace pe
