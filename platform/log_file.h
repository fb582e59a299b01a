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
// this way (missing directory, a directory, no access); nothing is created.
bool openLogForAppend(const std::wstring& path, LogFile& out);

// Appends `size` bytes at the file's end, as few writes as the system allows.
// Returns false when a write failed (the caller may ignore it).
bool appendToLog(LogFile& log, const char* data, size_t size);

void closeLog(LogFile& log);

// Where the report goes when no log path is given.
std::wstring defaultLogPath();

}  // namespace platform
