// The way into a PE image's headers, shared by every reader of a view: the
// PE signature through the DOS header, and the data-directory array.
#pragma once

#include <cstdint>

#include "platform/image_view.h"

namespace platform {

// Sets `peOffset` to where the PE signature lies when the view starts with
// "MZ", its offset at 0x3C is not negative, and "PE\0\0" stands there.
bool findPeHeader(const ImageView& view, uint64_t& peOffset);

// Sets `rva` to data directory `index`'s address when the image is PE32 or
// PE32+, has that many directories, and the address is not 0.
bool dataDirectoryRva(const ImageView& view, uint32_t index, uint32_t& rva);

}  // namespace platform
