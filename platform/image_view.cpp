/*
 * Reads bytes, little-endian integers and zero-ended strings out of an image view. A view is a
 * list of regions, each at an RVA and `size` bytes long; its first `byteCount` bytes come from
 * `bytes` and the rest read as zero. Each read finds the region holding its RVA and carries on
 * into the next region where one ends. A byte that lies in no region fails the read.
 */
#include "platform/image_view.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// A linear scan in which the first matching region wins; comparing `rva - region.rva` against size
// cannot overflow the way `rva < region.rva + size` could.
const ImageRegion* regionAt(const ImageView& view, uint64_t rva) {
  for (const ImageRegion& region : view.regions) {
    if (rva >= region.rva && rva - region.rva < region.size) return &region;
  }
  return nullptr;
}

}  // namespace

ImageView contiguousView(const uint8_t* bytes, uint32_t size) {
  ImageView view;
  view.base = bytes;
  // A null or empty span gives a view with no regions, so every read from it fails.
  if (bytes != nullptr && size > 0) view.regions.push_back({0, size, bytes, size});
  return view;
}

bool readImageBytes(const ImageView& view, uint64_t rva, void* out, size_t count) {
  auto* dst = static_cast<uint8_t*>(out);
  // On failure, `out` may already hold the bytes read before the gap.
  while (count > 0) {
    const ImageRegion* region = regionAt(view, rva);
    if (region == nullptr) return false;
    uint64_t offset = rva - region->rva;
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, region->size - offset));
    // Example: for a region at 0x1000 with size 0x200 and byteCount 0x80, reading 16 bytes at
    // 0x1078 gives offset 0x78, chunk 16 and present 8, so eight bytes are copied and eight are
    // zeroed.
    size_t present = offset < region->byteCount
                         ? static_cast<size_t>(std::min<uint64_t>(chunk, region->byteCount - offset))
                         : 0;
    if (present > 0) std::memcpy(dst, region->bytes + offset, present);
    std::memset(dst + present, 0, chunk - present);
    dst += chunk;
    rva += chunk;
    count -= chunk;
  }
  return true;
}

bool readImageU16(const ImageView& view, uint64_t rva, uint16_t& out) {
  uint8_t b[2];
  if (!readImageBytes(view, rva, b, sizeof b)) return false;
  out = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool readImageU32(const ImageView& view, uint64_t rva, uint32_t& out) {
  uint8_t b[4];
  if (!readImageBytes(view, rva, b, sizeof b)) return false;
  out = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
        (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool readImageString(const ImageView& view, uint64_t rva, std::string& out) {
  out.clear();
  for (;;) {
    const ImageRegion* region = regionAt(view, rva);
    if (region == nullptr) return false;
    uint64_t offset = rva - region->rva;
    if (offset >= region->byteCount) return true;  // zero fill ends the string
    // If no zero turns up in the stored bytes, the next pass either lands in this region's zero
    // fill or moves on to the following region.
    uint64_t available = std::min<uint64_t>(region->byteCount, region->size) - offset;
    const uint8_t* start = region->bytes + offset;
    const void* zero = std::memchr(start, 0, static_cast<size_t>(available));
    if (zero != nullptr) {
      out.append(reinterpret_cast<const char*>(start), static_cast<const uint8_t*>(zero) - start);
      return true;
    }
    out.append(reinterpret_cast<const char*>(start), static_cast<size_t>(available));
    rva += available;
  }
}

}  // namespace platform
