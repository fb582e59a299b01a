// The report log file: opened for appending with read and write sharing,
// written only at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct LogFile {
  intptr_t handle = -1;  // -1: not open
};

// Opens `path` for appending, creating it when absent. Never truncates and
// never creates a directory. Returns false when the file cannot be opened
// this way (missing directory, a directory, no access, or on Linux an open
// that would have to wait, such as a FIFO without a reader); nothing is
// created.
bool openLogForAppend(const std::wstring& path, LogFile& out);

// The same for the default log, which lies in a folder every user may write:
// a planted link would lead the run elsewhere, so a symbolic link (or other
// reparse point) or a file with more than one hard link is refused, and
// nothing is written.
bool openDefaultLogForAppend(const std::wstring& path, LogFile& out);

// Appends `size` bytes at the file's end, as few writes as the system allows.
// Returns false when a write failed.
bool appendToLog(LogFile& log, const char* data, size_t size);

// False when closing reports an error (a write the system had deferred).
bool closeLog(LogFile& log);

// Holds the log for this run's appends until unlockLog: other runs of
// tavrenik take the same lock before they append, so reports written under
// it do not interleave. False when the file takes no lock (a pipe, a device);
// the run then appends unlocked.
bool lockLog(LogFile& log);
void unlockLog(LogFile& log);

// A scratch file for a report too large to hold in memory. It has no name
// anyone could open, and the system removes it when it is closed or the run
// dies.
struct SpoolFile {
  intptr_t handle = -1;  // -1: not open
};

// Made beside `logPath` when that is a file on disk (the log's own file
// system has room for what will be appended to it), else in the temporary
// folder the environment names (TMPDIR, or /tmp; GetTempPathW on Windows).
bool openSpoolFile(const std::wstring& logPath, SpoolFile& out);
// Writes `size` bytes at the spool's end.
bool writeSpool(SpoolFile& spool, const char* data, size_t size);
// Reads up to `size` bytes at `offset`; `got` says how many came.
bool readSpool(SpoolFile& spool, uint64_t offset, char* data, size_t size, size_t& got);
void closeSpool(SpoolFile& spool);

// Where the report goes when no log path is given.
std::wstring defaultLogPath();

}  // namespace platform
