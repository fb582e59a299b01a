// A read-only image view and the one bounds-checked way to read it.
//
// A view is a set of regions, each placing some bytes at a relative virtual
// address (RVA). Windows lays the image out itself, so its view is a single
// region covering the image; the Linux emulation maps the file as it is and
// describes the headers and each section as a region. Readers never touch a
// pointer: every read names an RVA and a width, is little-endian, and fails
// when any byte of it lies outside the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pe {

struct ImageRegion {
  uint32_t rva = 0;   // where the region starts in the image
  uint32_t size = 0;  // its extent in the image
  const uint8_t* bytes = nullptr;
  uint32_t byteCount = 0;  // bytes present; the rest of the region reads as zero
};

struct ImageView {
  const uint8_t* base = nullptr;  // null: no view
  std::vector<ImageRegion> regions;
};

// A view of `size` contiguous bytes at RVA 0.
ImageView contiguousView(const uint8_t* bytes, uint32_t size);

bool readImageBytes(const ImageView& view, uint64_t rva, void* out, size_t count);
bool readImageU16(const ImageView& view, uint64_t rva, uint16_t& out);
bool readImageU32(const ImageView& view, uint64_t rva, uint32_t& out);

// Reads the zero-terminated byte string at `rva` into `out` (terminator not
// included). Fails, leaving `out` unspecified, unless the terminator lies
// inside the view.
bool readImageString(const ImageView& view, uint64_t rva, std::string& out);

// The zero-terminated byte string at `rva` as a view into the image, when it
// lies within one region's bytes (as names nearly always do). Otherwise, or
// when it runs out of the view, readImageString is the way to read it.
bool viewImageString(const ImageView& view, uint64_t rva, std::string_view& out);

// Reads at most `limit` bytes of the zero-terminated byte string at `rva`
// into `out`, so that a string as long as the image costs no more than a
// short one. `complete` tells whether the terminator lies within the limit.
// Fails when the bytes run out of the view before the terminator or the
// limit.
bool readImageStringPrefix(const ImageView& view, uint64_t rva, size_t limit, std::string& out,
                           bool& complete);

// How many of the view's bytes come from the file: the rest reads as zero.
uint64_t presentByteCount(const ImageView& view);

// How many bytes of names a reader may copy out of one image. Real tables
// name each string about once, so their copies stay well below the image's
// own size; hostile ones can point thousands of entries at one long string.
inline uint64_t nameByteBudget(const ImageView& view) { return 2 * presentByteCount(view) + 65536; }

}  // namespace pe
