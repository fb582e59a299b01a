// Helpers shared by the Linux emulation: file names at the OS boundary are
// UTF-8, and Windows file names are case-insensitive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

std::string wideToUtf8(const std::wstring& text);
std::wstring utf8ToWideText(const std::string& text);  // invalid bytes become U+FFFD

// The path to hand to the OS for `path`: the path itself when it exists,
// else its final component matched case-insensitively (A-Z only) among the
// entries of its parent directory, the byte-wise smallest match winning;
// the path itself when nothing matches. A directory's listing is kept between
// calls while the directory stays unchanged.
std::string resolveCaseInsensitive(const std::string& path);

// How many directory listings this thread keeps now; never more than a
// fixed bound, whatever the number of directories looked into.
size_t keptDirectoryListings();

// The process's current directory; empty when it cannot be had.
std::string currentDirectoryUtf8();

// The Windows error code for a failed open of `path` with errno `err`:
// 2 missing file, 3 missing directory, 5 a directory or no access.
uint32_t errorCodeForOpen(int err, const std::string& path);

}  // namespace platform
