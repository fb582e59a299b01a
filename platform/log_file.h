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

// Appends `size` bytes at the file's end, as few writes as the system allows.
// Returns false when a write failed.
bool appendToLog(LogFile& log, const char* data, size_t size);

// False when closing reports an error (a write the system had deferred).
bool closeLog(LogFile& log);

// Where the report goes when no log path is given.
std::wstring defaultLogPath();

}  // namespace platform
