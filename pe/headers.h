// The PE headers, parsed once: the DOS header's pointer to the PE signature,
// the file header, the optional header's fixed fields and where the data
// directories and the section table lie. Every reader of an image, and the
// Linux emulation's loader checks, start here rather than at raw offsets.
#pragma once

#include <array>
#include <cstdint>

#include "pe/image_view.h"
#include "pe/read_status.h"
#include "pe/records.h"

namespace pe {

constexpr uint16_t kPe32Magic = 0x010B;
constexpr uint16_t kPe32PlusMagic = 0x020B;
constexpr uint32_t kFileHeaderSize = sizeof(FileHeaderRecord);
constexpr uint32_t kSectionHeaderSize = sizeof(SectionHeaderRecord);

// Data directory indexes.
constexpr uint32_t kExportDirectory = 0;
constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kDelayImportDirectory = 13;

// File header characteristics.
constexpr uint16_t kDllCharacteristic = 0x2000;  // IMAGE_FILE_DLL

struct Headers {
  uint32_t peOffset = 0;  // where "PE\0\0" stands

  // File header.
  uint16_t machine = 0;
  uint16_t sectionCount = 0;
  uint32_t timeDateStamp = 0;
  uint16_t optionalHeaderSize = 0;
  uint16_t characteristics = 0;

  // Optional header: `magic` is PE32 or PE32+ only when the fixed fields
  // below were read; otherwise it is 0 and they are too.
  uint16_t magic = 0;
  uint32_t entryPointRva = 0;
  uint64_t imageBase = 0;
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t imageSize = 0;           // SizeOfImage
  uint32_t headersSize = 0;         // SizeOfHeaders
  uint32_t dataDirectoryCount = 0;  // as recorded; 0 when it cannot be read
  uint64_t dataDirectoriesAt = 0;   // offset of the first directory entry

  uint64_t optionalHeaderAt() const { return uint64_t{peOffset} + sizeof(NtHeadersRecord); }
  uint64_t sectionTableAt() const { return optionalHeaderAt() + optionalHeaderSize; }
  uint64_t sectionTableEnd() const {
    return sectionTableAt() + uint64_t{kSectionHeaderSize} * sectionCount;
  }
};

// Reads the headers of the image in `view`. True when the view starts with
// "MZ", the PE offset of the DOS header is not negative, "PE\0\0" stands there and the
// file header can be read; the optional header's fields are filled only when
// its magic is PE32 or PE32+ and its fixed part lies inside the view.
bool parseHeaders(const ImageView& view, Headers& headers);

// An image as its readers take it: the view and its headers, parsed once
// when the file is opened, so that the readers of its tables (imports,
// exports, resources) and of its header fields never parse them again.
// `status` is Read when parseHeaders read them, else Headers.
struct Image {
  const ImageView* view = nullptr;  // the view the headers were read from; outlives the image
  Headers headers;
  ReadStatus status = ReadStatus::Headers;

  // Whether the optional header was read too, as the data directories need.
  bool hasOptionalHeader() const { return status == ReadStatus::Read && headers.magic != 0; }
};

// The image in `view`: its headers parsed, when the view holds any.
Image readImage(const ImageView& view);

struct DataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

// Directory `index`, when the image is PE32 or PE32+, records that many
// directories, and the directory's address is not 0.
bool findDataDirectory(const ImageView& view, const Headers& headers, uint32_t index,
                       DataDirectory& directory);

struct SectionHeader {
  std::array<char, 8> name{};  // not necessarily zero-terminated
  uint32_t virtualSize = 0;
  uint32_t rva = 0;  // VirtualAddress
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
  uint32_t characteristics = 0;
};

// Section table entry `index` (below headers.sectionCount).
bool readSectionHeader(const ImageView& view, const Headers& headers, uint32_t index,
                       SectionHeader& section);

}  // namespace pe
