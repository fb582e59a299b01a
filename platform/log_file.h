// The report log file: opened for appending with read and write sharing,
// written only at its end, under a lock that orders the runs sharing it.
// Nothing else is written through it: a large report waits in a SpoolFile
// (spool_file.h), a document goes to an OutputFile (output_file.h), and
// standard output has its own writer (standard_output.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_identity.h"

namespace platform {

// The system's handle of the open log (a descriptor on Linux): a type of its
// own, so that no other file's handle is taken for it.
enum class LogHandle : intptr_t { closed = -1 };

// The open log: appended to, never truncated or rewritten.
struct LogFile {
  LogHandle handle = LogHandle::closed;
};

inline bool isOpen(const LogFile& log) { return log.handle != LogHandle::closed; }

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

// The identity of the file the log leads to, which no document may replace.
bool fileIdentityOf(const LogFile& log, FileIdentity& out);

// Where the report goes when no log path is given.
std::wstring defaultLogPath();

}  // namespace platform
