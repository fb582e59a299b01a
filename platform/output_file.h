// Whole-file output: a new file written and then renamed over its final
// name in one step, so that a reader sees the old file or the complete new
// one, never a part. Also a look at a file's first bytes before writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct OutputFile {
  intptr_t handle = -1;  // -1: not open
};

// Creates `path` for writing; fails when anything exists there already.
bool createNewFile(const std::wstring& path, OutputFile& out);

// False when not everything could be written.
bool writeOutputFile(OutputFile& file, const char* data, size_t size);

// False when the file may not hold what was written.
bool closeOutputFile(OutputFile& file);

// Renames `from` to `to`, replacing a file at `to` in the same step.
bool replaceFile(const std::wstring& from, const std::wstring& to);

void removeFile(const std::wstring& path);

// Reads up to `size` bytes from the start of `path`; returns how many were
// read, 0 when it cannot be read.
size_t readFileStart(const std::wstring& path, char* buffer, size_t size);

// A number no other running process has, for names of temporary files.
uint32_t processId();

}  // namespace platform
