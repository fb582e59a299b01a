// Helpers shared by the Linux emulation: file names at the OS boundary are
// UTF-8, and Windows file names are case-insensitive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

std::string wideToUtf8(const std::wstring& text);
// For names the system gives (arguments, directory entries): each byte that
// is not valid UTF-8 becomes U+DC80..U+DCFF, and wideToUtf8 gives it back.
std::wstring utf8ToWideText(const std::string& text);
// For text that is not a name of the system: each invalid sequence becomes
// U+FFFD, as the Windows conversion does.
std::wstring utf8ToWideReplacing(const std::string& text);

// The path to hand to the OS for `path`: the path itself when it exists,
// else its final component matched case-insensitively (A-Z only) among the
// entries of its parent directory, the byte-wise smallest match winning;
// the path itself when nothing matches. Each directory is listed once per
// run: a later change of its entries is not seen.
std::string resolveCaseInsensitive(const std::string& path);

// The same for a path already known not to be there as spelled: the entry
// of its directory whose name matches its last part without regard to A-Z
// case, or `path` itself when there is none.
std::string matchInListing(const std::string& path);

// How many directory listings this thread has read.
size_t directoryListingReads();

// The process's current directory; empty when it cannot be had.
std::string currentDirectoryUtf8();

// The Windows error code for a failed open of `path` with errno `err`:
// 2 missing file, 3 missing directory, 5 a directory or no access.
uint32_t errorCodeForOpen(int err, const std::string& path);

}  // namespace platform
