// The version resource of a PE image, read from its view: where its data
// lies, where the fixed file-information record lies inside that data, and
// what the record says.
// Both work on untrusted bytes: anything missing or malformed is a failure.
#pragma once

#include <cstdint>
#include <vector>

#include "pe/headers.h"
#include "pe/image_view.h"
#include "pe/read_status.h"
#include "pe/records.h"

namespace pe {

// Finds the data of the image's version resource (type 16) as Windows'
// version functions do: the entry with ID 1 (no other ID, no name), in its
// first language. On success sets `rva` and `size` to where the data lies in
// the image; its bytes may still fall outside the view, so reads of them
// must be checked. Otherwise Absent when the image has no such resource,
// Headers, ResourceTree (a directory or entry on the way cannot be read, or
// is not what the way needs) or VersionResource (its data entry).
ReadStatus findVersionResource(const Image& image, uint32_t& rva, uint32_t& size);

// The same walk for the resource of type `type` and ID `id`: a data entry
// that is not there or is empty gives `dataFault`.
ReadStatus findResourceData(const Image& image, uint32_t type, uint32_t id, ReadStatus dataFault, uint32_t& rva,
                            uint32_t& size);

// The version resource's data as the version functions hand it over: at
// most its first 64 KiB, since a block's lengths have 16 bits while a
// hostile data entry may declare up to 4 GiB. False when there is none or
// those bytes cannot all be read.
bool readVersionBlock(const Image& image, std::vector<uint8_t>& block);

// In the VS_VERSIONINFO block of `size` bytes at `block` (the resource's
// data), finds the root value as Windows' VerQueryValue gives it for "\\":
// right after the key, whatever the key, the block's own length or the
// value's content say. `offset` is its place from the block's start and
// `length` its declared length cut to the bytes the block has. False only
// when the key runs to the end of the block.
bool findRootValue(const uint8_t* block, uint32_t size, uint32_t& offset, uint32_t& length);

constexpr uint32_t kFixedFileInfoSize = sizeof(FixedFileInfoRecord);

struct FixedFileInfo {
  uint32_t fileVersionMs = 0;  // major << 16 | minor
  uint32_t fileVersionLs = 0;  // build << 16 | revision
  uint32_t productVersionMs = 0;
  uint32_t productVersionLs = 0;
};

// Decodes a record of `length` bytes; false when it is shorter than the
// record's fixed size.
bool decodeFixedFileInfo(const uint8_t* record, uint32_t length, FixedFileInfo& info);

}  // namespace pe
