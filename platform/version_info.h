// The version-information service: the version resource of a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/headers.h"

namespace platform {

// Fills `block` with the version information of the file at `path`; false
// when it has none or it cannot be read. The Linux emulation finds it as
// Windows does: the version resource with ID 1, in the first language the
// resource lists (Windows prefers the neutral language, then the user's,
// then US English, before the first), and hands over the resource's data as
// it stands. `image`, when not null, is the
// caller's own mapping of that file, its headers read: the Linux emulation
// reads the block from it rather than mapping the file again; Windows asks
// the system by path.
bool readFileVersionInfo(const std::wstring& path, const pe::Image* image, std::vector<uint8_t>& block);

// Looks up `subBlock` in a block filled by readFileVersionInfo. On success
// sets `value` to the data inside the block and `length` to its length.
bool verQueryValue(const std::vector<uint8_t>& block, const std::wstring& subBlock, const void*& value,
                   uint32_t& length);

}  // namespace platform
