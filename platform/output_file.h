// Whole-file output: a new file written and then renamed over its final
// name in one step, so that a reader sees the old file or the complete new
// one, never a part. Also a look at a file's first bytes before writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/log_file.h"

namespace platform {

// Creates `path` for writing, failing when anything exists there already.
// It is written with appendToLog and closed with closeLog.
bool createNewFile(const std::wstring& path, LogFile& out);

// Renames `from` to `to`, replacing a file at `to` in the same step.
bool replaceFile(const std::wstring& from, const std::wstring& to);

void removeFile(const std::wstring& path);

// Reads up to `size` bytes from the start of `path`; returns how many were
// read, 0 when it cannot be read or is no file on disk.
size_t readFileStart(const std::wstring& path, char* buffer, size_t size);

// A number no other running process has, for names of temporary files.
uint32_t processId();

}  // namespace platform
