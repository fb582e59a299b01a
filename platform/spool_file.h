// The spool: a scratch file where a report too large to hold in memory waits
// until it is appended to the log whole. It has no name anyone could open,
// and the system removes it when it is closed or the run dies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The system's handle of the open spool (a descriptor on Linux).
enum class SpoolHandle : intptr_t { closed = -1 };

// The open spool: written at its end, read back from any offset.
struct SpoolFile {
  SpoolHandle handle = SpoolHandle::closed;
};

inline bool isOpen(const SpoolFile& spool) { return spool.handle != SpoolHandle::closed; }

// Made beside `logPath` when that is a file on disk (the log's own file
// system has room for what will be appended to it), else in the temporary
// folder the environment names (TMPDIR, or /tmp; GetTempPathW on Windows).
bool openSpoolFile(const std::wstring& logPath, SpoolFile& out);
// Writes `size` bytes at the spool's end.
bool writeSpool(SpoolFile& spool, const char* data, size_t size);
// Reads up to `size` bytes at `offset`; `got` says how many came.
bool readSpool(SpoolFile& spool, uint64_t offset, char* data, size_t size, size_t& got);
void closeSpool(SpoolFile& spool);

}  // namespace platform
