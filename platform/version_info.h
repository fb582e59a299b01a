// The version-information service: the version resource of a file.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Size in bytes of the file's version information; 0 when it has none or
// cannot be read.
uint32_t getFileVersionInfoSize(const std::wstring& path);

// Fills `buffer` (`size` bytes) with the version information. Non-zero on
// success.
bool getFileVersionInfo(const std::wstring& path, uint32_t size, void* buffer);

// Looks up `subBlock` in a buffer filled by getFileVersionInfo. On success
// sets `value` to the data inside the buffer and `length` to its length.
bool verQueryValue(const void* buffer, const std::wstring& subBlock, const void*& value,
                   uint32_t& length);

}  // namespace platform
