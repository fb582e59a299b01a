// Files as the Linux emulation opens and reads them: by Windows' spelling,
// and read whole whatever a signal or a short read does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Opens what `path` names with open(2)'s `flags`: its spelling first (when it
// is there, the open is the whole look-up), else the entry Windows would
// find (see matchLetterCase). The descriptor, with the Linux path opened in
// `native`; -1, with the Windows error code in `error`, when none opens.
int openSpelled(const std::wstring& path, int flags, std::string& native, uint32_t& error);

// Reads up to `count` bytes at `offset` into `out`, again after a signal or
// a short read, until `count` or the end of the file; `got` says how many.
// False on a read error (`got` then says how many came before it).
bool readFully(int fd, uint64_t offset, void* out, size_t count, size_t& got);

// The Windows error code for a failed open of `path` with errno `err`:
// 2 missing file, 3 missing directory, 5 a directory or no access.
uint32_t errorCodeForOpen(int err, const std::string& path);

}  // namespace platform
