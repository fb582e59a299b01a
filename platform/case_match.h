// The Linux emulation's answer to a name spelled otherwise than on disk: the
// entry Windows would find, its letter case matched as Windows compares
// names (see name_case.h).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/posix_path.h"

namespace platform {

// For a spelled path that is not there as written: the Linux path of the
// entry Windows would find, every part matched without regard to letter case
// as Windows compares names, the byte-wise smallest entry where several
// match. The Linux part is resolved from the root, the name's parts one after
// another from it. Empty, with 2 (no such file) or 3 (no such folder) in
// `error`, when there is none. Each directory is listed once per run: a later
// change of its entries is not seen.
std::string matchLetterCase(const SpelledPath& spelled, uint32_t& error);

// The Linux path of what the spelled path names (the spelling itself when
// it is there, else matchLetterCase's), with its stat; empty, with the
// Windows error code, when it names nothing.
std::string statSpelled(const SpelledPath& spelled, struct stat& st, uint32_t& error);

// How many directory listings this thread has read, and how many spellings
// of folders it keeps.
size_t directoryListingReads();
size_t foldersKnown();

}  // namespace platform
