// The PE structures the readers use, as records of little-endian fields laid
// out byte for byte as the file stores them, and the typed reads that take a
// record whole. A field is decoded where it is used, so a record reads the
// same on any host; these definitions are the only place a field's offset
// is written down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "pe/image_view.h"
#include "pe/little_endian.h"

namespace pe {

// Fields as stored: bytes in file order, read as numbers.
struct Le16 {
  uint8_t bytes[2];
  operator uint16_t() const { return loadU16(bytes); }
};
struct Le32 {
  uint8_t bytes[4];
  operator uint32_t() const { return loadU32(bytes); }
};
struct Le64 {
  uint8_t bytes[8];
  operator uint64_t() const { return loadU64(bytes); }
};

// IMAGE_DOS_HEADER: only the signature and the PE offset are read.
struct DosHeaderRecord {
  Le16 magic;  // "MZ"
  uint8_t other[58];
  Le32 peOffset;  // e_lfanew: signed, where "PE\0\0" stands
};

// The PE signature and IMAGE_FILE_HEADER after it.
struct FileHeaderRecord {
  Le16 machine;
  Le16 sectionCount;
  Le32 timeDateStamp;
  Le32 symbolTable;
  Le32 symbolCount;
  Le16 optionalHeaderSize;
  Le16 characteristics;
};
struct NtHeadersRecord {
  Le32 signature;  // "PE\0\0"
  FileHeaderRecord file;
};

// IMAGE_OPTIONAL_HEADER32, up to the data directories that follow it.
struct OptionalHeader32Record {
  Le16 magic;
  uint8_t linkerVersion[2];
  Le32 codeSize;
  Le32 initializedDataSize;
  Le32 uninitializedDataSize;
  Le32 entryPointRva;
  Le32 codeBase;
  Le32 dataBase;
  Le32 imageBase;
  Le32 sectionAlignment;
  Le32 fileAlignment;
  Le16 versions[6];  // operating system, image and subsystem, major and minor
  Le32 win32VersionValue;
  Le32 imageSize;
  Le32 headersSize;
  Le32 checkSum;
  Le16 subsystem;
  Le16 dllCharacteristics;
  Le32 stackReserve;
  Le32 stackCommit;
  Le32 heapReserve;
  Le32 heapCommit;
  Le32 loaderFlags;
  Le32 dataDirectoryCount;
};

// IMAGE_OPTIONAL_HEADER64: the base of data gone, the image base and the
// stack and heap sizes 64 bits wide.
struct OptionalHeader64Record {
  Le16 magic;
  uint8_t linkerVersion[2];
  Le32 codeSize;
  Le32 initializedDataSize;
  Le32 uninitializedDataSize;
  Le32 entryPointRva;
  Le32 codeBase;
  Le64 imageBase;
  Le32 sectionAlignment;
  Le32 fileAlignment;
  Le16 versions[6];
  Le32 win32VersionValue;
  Le32 imageSize;
  Le32 headersSize;
  Le32 checkSum;
  Le16 subsystem;
  Le16 dllCharacteristics;
  Le64 stackReserve;
  Le64 stackCommit;
  Le64 heapReserve;
  Le64 heapCommit;
  Le32 loaderFlags;
  Le32 dataDirectoryCount;
};

// The part of either optional header that a loader needs before anything
// else: through SizeOfHeaders.
constexpr size_t kOptionalHeaderFixedPart = offsetof(OptionalHeader32Record, checkSum);
static_assert(offsetof(OptionalHeader64Record, checkSum) == kOptionalHeaderFixedPart);

struct DataDirectoryRecord {
  Le32 rva;
  Le32 size;
};

struct SectionHeaderRecord {
  char name[8];  // not necessarily zero-terminated
  Le32 virtualSize;
  Le32 rva;  // VirtualAddress
  Le32 rawSize;
  Le32 rawOffset;
  Le32 relocations;
  Le32 lineNumbers;
  Le16 relocationCount;
  Le16 lineNumberCount;
  Le32 characteristics;
};

// IMAGE_IMPORT_DESCRIPTOR.
struct ImportDescriptorRecord {
  Le32 lookupTableRva;  // OriginalFirstThunk
  Le32 timeDateStamp;
  Le32 forwarderChain;
  Le32 nameRva;
  Le32 addressTableRva;  // FirstThunk
};

// The delay-load descriptor (IMAGE_DELAYLOAD_DESCRIPTOR).
struct DelayImportDescriptorRecord {
  Le32 attributes;  // bit 0: the fields below are RVAs, else virtual addresses
  Le32 nameRva;
  Le32 moduleHandleRva;
  Le32 addressTableRva;
  Le32 lookupTableRva;  // the import name table
  Le32 boundTableRva;
  Le32 unloadTableRva;
  Le32 timeDateStamp;
};

// A hint/name entry: the hint, then the name's zero-terminated text.
struct HintNameRecord {
  Le16 hint;
};

// IMAGE_EXPORT_DIRECTORY.
struct ExportDirectoryRecord {
  Le32 characteristics;
  Le32 timeDateStamp;
  Le16 majorVersion;
  Le16 minorVersion;
  Le32 nameRva;
  Le32 ordinalBase;
  Le32 functionCount;  // entries of the address table
  Le32 nameCount;      // entries of the name and ordinal tables
  Le32 addressTableRva;
  Le32 nameTableRva;
  Le32 ordinalTableRva;
};

// IMAGE_RESOURCE_DIRECTORY, followed by its named entries, then those by ID.
struct ResourceDirectoryRecord {
  Le32 characteristics;
  Le32 timeDateStamp;
  Le16 majorVersion;
  Le16 minorVersion;
  Le16 namedEntryCount;
  Le16 idEntryCount;
};

struct ResourceEntryRecord {
  Le32 name;    // an ID unless the high bit is set
  Le32 target;  // a subdirectory when the high bit is set, else a data entry; from the tree's start
};

struct ResourceDataRecord {
  Le32 dataRva;  // from the image's start
  Le32 size;
  Le32 codePage;
  Le32 reserved;
};

// The head of a version block (VS_VERSIONINFO and its children): in the
// 16-bit form the lengths are followed by an ANSI key, in the 32-bit form
// by the type and a UTF-16 key.
struct VersionBlock16Record {
  Le16 length;
  Le16 valueLength;
};
struct VersionBlock32Record {
  Le16 length;
  Le16 valueLength;
  Le16 type;
};

// VS_FIXEDFILEINFO.
struct FixedFileInfoRecord {
  Le32 signature;
  Le32 structVersion;
  Le32 fileVersionMs;  // major << 16 | minor
  Le32 fileVersionLs;  // build << 16 | revision
  Le32 productVersionMs;
  Le32 productVersionLs;
  Le32 fileFlagsMask;
  Le32 fileFlags;
  Le32 fileOs;
  Le32 fileType;
  Le32 fileSubtype;
  Le32 fileDateMs;
  Le32 fileDateLs;
};

// The API-set schema's namespace in its three layouts; every offset in it
// is taken from the start of the section.
struct ApiSetHeader2Record {
  Le32 version;
  Le32 count;
};
struct ApiSetEntry2Record {
  Le32 nameOffset;
  Le32 nameLength;
  Le32 valuesOffset;  // an ApiSetValues2Record, then its values
};
struct ApiSetValues2Record {
  Le32 count;
};
struct ApiSetValue2Record {
  Le32 importerOffset;
  Le32 importerLength;
  Le32 hostOffset;
  Le32 hostLength;
};

struct ApiSetHeader4Record {
  Le32 version;
  Le32 size;
  Le32 flags;
  Le32 count;
};
struct ApiSetEntry4Record {
  Le32 flags;
  Le32 nameOffset;
  Le32 nameLength;
  Le32 aliasOffset;
  Le32 aliasLength;
  Le32 valuesOffset;  // an ApiSetValues4Record, then its values
};
struct ApiSetValues4Record {
  Le32 flags;
  Le32 count;
};

struct ApiSetHeader6Record {
  Le32 version;
  Le32 size;
  Le32 flags;
  Le32 count;
  Le32 entriesOffset;
  Le32 hashesOffset;
  Le32 hashFactor;
};
struct ApiSetEntry6Record {
  Le32 flags;
  Le32 nameOffset;
  Le32 nameLength;
  Le32 hashedLength;  // the bytes of the name the hash covers
  Le32 valuesOffset;
  Le32 valueCount;
};
struct ApiSetHash6Record {
  Le32 hash;
  Le32 index;  // of the entry
};

// The value of versions 4 and 6.
struct ApiSetValueRecord {
  Le32 flags;
  Le32 importerOffset;
  Le32 importerLength;
  Le32 hostOffset;
  Le32 hostLength;
};

// The records are their on-disk bytes: no padding, any alignment.
#define TAVRENIK_PE_RECORD(T, bytes) \
  static_assert(sizeof(T) == (bytes) && alignof(T) == 1 && std::is_trivially_copyable_v<T>, #T)
TAVRENIK_PE_RECORD(DosHeaderRecord, 64);
TAVRENIK_PE_RECORD(FileHeaderRecord, 20);
TAVRENIK_PE_RECORD(NtHeadersRecord, 24);
TAVRENIK_PE_RECORD(OptionalHeader32Record, 96);
TAVRENIK_PE_RECORD(OptionalHeader64Record, 112);
TAVRENIK_PE_RECORD(DataDirectoryRecord, 8);
TAVRENIK_PE_RECORD(SectionHeaderRecord, 40);
TAVRENIK_PE_RECORD(ImportDescriptorRecord, 20);
TAVRENIK_PE_RECORD(DelayImportDescriptorRecord, 32);
TAVRENIK_PE_RECORD(HintNameRecord, 2);
TAVRENIK_PE_RECORD(ExportDirectoryRecord, 40);
TAVRENIK_PE_RECORD(ResourceDirectoryRecord, 16);
TAVRENIK_PE_RECORD(ResourceEntryRecord, 8);
TAVRENIK_PE_RECORD(ResourceDataRecord, 16);
TAVRENIK_PE_RECORD(VersionBlock16Record, 4);
TAVRENIK_PE_RECORD(VersionBlock32Record, 6);
TAVRENIK_PE_RECORD(FixedFileInfoRecord, 52);
TAVRENIK_PE_RECORD(ApiSetHeader2Record, 8);
TAVRENIK_PE_RECORD(ApiSetEntry2Record, 12);
TAVRENIK_PE_RECORD(ApiSetValues2Record, 4);
TAVRENIK_PE_RECORD(ApiSetValue2Record, 16);
TAVRENIK_PE_RECORD(ApiSetHeader4Record, 16);
TAVRENIK_PE_RECORD(ApiSetEntry4Record, 24);
TAVRENIK_PE_RECORD(ApiSetValues4Record, 8);
TAVRENIK_PE_RECORD(ApiSetHeader6Record, 28);
TAVRENIK_PE_RECORD(ApiSetEntry6Record, 24);
TAVRENIK_PE_RECORD(ApiSetHash6Record, 8);
TAVRENIK_PE_RECORD(ApiSetValueRecord, 20);
#undef TAVRENIK_PE_RECORD

// Reads the record at `rva` whole; false, leaving `out` unspecified, when
// any byte of it lies outside the view.
template <class T>
bool readImageRecord(const ImageView& view, uint64_t rva, T& out) {
  return readImageBytes(view, rva, &out, sizeof out);
}

// Reads the record at `rva`, or when the view ends inside it, its first
// `needed` bytes with the rest as zero: for records whose last fields a
// reader can do without. False when not even those bytes are there.
template <class T>
bool readImageRecordPrefix(const ImageView& view, uint64_t rva, size_t needed, T& out) {
  if (readImageRecord(view, rva, out)) return true;
  std::memset(&out, 0, sizeof out);
  return readImageBytes(view, rva, &out, needed);
}

// The record at `rva` of a table read through `cursor`: off the span where
// the last entry lay when it is there, else through the view.
template <class T>
bool cursorRecord(ImageCursor& cursor, uint64_t rva, T& out) {
  if (const uint8_t* at = cursorBytes(cursor, rva, sizeof out)) {
    std::memcpy(&out, at, sizeof out);
    return true;
  }
  return readImageRecord(*cursor.view, rva, out);
}

// The record at offset `at` of `size` bytes held in memory.
template <class T>
bool readRecordAt(const uint8_t* bytes, size_t size, uint64_t at, T& out) {
  if (at > size || size - at < sizeof out) return false;
  std::memcpy(&out, bytes + at, sizeof out);
  return true;
}

}  // namespace pe
