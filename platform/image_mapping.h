// Read-only image mappings of module files. On Windows these are the
// system's own image sections; on Linux the file is mapped as it is and its
// section table tells where each relative virtual address lies.
//
// Every call that fails leaves its error code (platform/error_codes.h) for
// lastError(): kErrorFileNotFound for a missing file, kErrorPathNotFound for
// a missing directory, kErrorAccessDenied for a directory or no access,
// kErrorBadExeFormat for a file that is not a loadable image; on Linux
// kErrorInvalidParameter for an entry that is neither a file nor a directory
// (opened without waiting).
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_identity.h"

#include "pe/image_view.h"

namespace platform {

using FileHandle = intptr_t;
constexpr FileHandle kInvalidFileHandle = -1;
using MappingHandle = intptr_t;
constexpr MappingHandle kNoMapping = 0;

// Opens an existing file for reading, sharing it for reading only.
FileHandle openFileForReading(const std::wstring& path);
void closeFile(FileHandle file);

// False, with `out` untouched, when the system cannot tell.
bool fileIdentityOf(FileHandle file, FileIdentity& out);

// The data directories a caller means to walk, as a set of bits by directory
// index. The Linux emulation reads the small sections holding them when the
// mapping is made (touching mapped pages is what makes unmapping dear); the
// system's own image sections have no use for it.
using DirectorySet = uint32_t;
constexpr DirectorySet directoryBit(uint32_t index) { return DirectorySet{1} << index; }
constexpr DirectorySet kAllDirectories = 0xFFFF;

// A read-only image mapping of the whole file, or kNoMapping when the file is
// not a loadable image.
MappingHandle createImageMapping(FileHandle file, DirectorySet walked = kAllDirectories);
void closeMapping(MappingHandle mapping);

// Maps a view of the whole image. Returns false, with `view` untouched, when
// no view can be made.
bool mapImageView(MappingHandle mapping, pe::ImageView& view);
void unmapImageView(const pe::ImageView& view);

}  // namespace platform
