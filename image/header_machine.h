// The machine type of a file that cannot be mapped as an image, read from
// its own headers. Windows maps only images of a machine it can run, so an
// ARM64 module beside an x64 program would otherwise show no machine at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pe/headers.h"
#include "platform/file_identity.h"

// Bytes at the file's start that are looked at: the DOS header, the PE
// signature and the file header must lie within them.
constexpr size_t kHeaderBytes = 4096;

// Sets `machine` from the file header when the file starts with the DOS and
// PE signatures within kHeaderBytes; leaves it alone otherwise.
bool readFileHeaderMachine(const std::wstring& path, uint16_t& machine);

// What a file's first kHeaderBytes say it is, for a run over a whole folder:
// an image by its content (the DOS and PE signatures, whatever its name),
// with `headers` read from them; anything else; or a file that cannot be
// opened and read (a FIFO or a device is never opened for reading).
enum class FileContent { Image, NotImage, Unreadable };
// `identity` is set when the file could be read.
FileContent readFileContent(const std::wstring& path, pe::Headers& headers, platform::FileIdentity& identity);
