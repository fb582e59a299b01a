// Read-only image mappings of module files. On Windows these are the
// system's own image sections; on Linux the file's section table tells where
// each relative virtual address lies in the file, and a view reads those
// bytes as the readers ask for them (see pe::FileBlocks): nothing is mapped,
// so a file cut short under a view reads as it then reads (its end is where
// the bytes stop) and never faults.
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

// An open file and an image mapping: on Windows the system's handles, on
// Linux indexes into the process's own tables. Distinct types, so that one
// is never passed for the other.
enum class FileHandle : intptr_t { invalid = -1 };
constexpr FileHandle kInvalidFileHandle = FileHandle::invalid;
enum class MappingHandle : intptr_t { none = 0 };
constexpr MappingHandle kNoMapping = MappingHandle::none;

// Opens an existing file for reading, sharing it for reading only.
FileHandle openFileForReading(const std::wstring& path);
void closeFile(FileHandle file);

// False, with `out` untouched, when the system cannot tell.
bool fileIdentityOf(FileHandle file, FileIdentity& out);

// A read-only image mapping of the whole file, or kNoMapping when the file is
// not a loadable image.
MappingHandle createImageMapping(FileHandle file);
void closeMapping(MappingHandle mapping);

// Maps a view of the whole image. Returns false, with `view` untouched, when
// no view can be made. A view stays readable after its file and mapping are
// closed, until it is unmapped.
bool mapImageView(MappingHandle mapping, pe::ImageView& view);
void unmapImageView(const pe::ImageView& view);

}  // namespace platform
