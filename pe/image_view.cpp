#include "pe/image_view.h"

#include <algorithm>
#include <cstring>

#include "pe/little_endian.h"

namespace pe {
namespace {

const ImageRegion* regionAt(const ImageView& view, uint64_t rva) {
  for (const ImageRegion& region : view.regions) {
    if (rva >= region.rva && rva - region.rva < region.size) return &region;
  }
  return nullptr;
}

// The bytes of the region holding `rva`, from there up to the first zero or
// the region's end; `terminated` tells whether a zero (or the region's zero
// fill) ends them there.
bool stringPiece(const ImageView& view, uint64_t rva, std::string_view& piece, bool& terminated,
                 size_t limit = SIZE_MAX) {
  const ImageRegion* region = regionAt(view, rva);
  if (region == nullptr) return false;
  uint64_t offset = rva - region->rva;
  if (offset >= region->byteCount) {
    piece = std::string_view();
    terminated = true;
    return true;
  }
  auto available = static_cast<size_t>(
      std::min<uint64_t>(std::min<uint64_t>(region->byteCount, region->size) - offset, limit));
  const char* start = reinterpret_cast<const char*>(region->bytes + offset);
  const void* zero = std::memchr(start, 0, available);
  terminated = zero != nullptr;
  piece = std::string_view(
      start, terminated ? static_cast<size_t>(static_cast<const char*>(zero) - start) : available);
  return true;
}

}  // namespace

ImageView contiguousView(const uint8_t* bytes, uint32_t size) {
  ImageView view;
  view.base = bytes;
  if (bytes != nullptr && size > 0) view.regions.push_back({0, size, bytes, size});
  return view;
}

bool readImageBytes(const ImageView& view, uint64_t rva, void* out, size_t count) {
  auto* dst = static_cast<uint8_t*>(out);
  while (count > 0) {
    const ImageRegion* region = regionAt(view, rva);
    if (region == nullptr) return false;
    uint64_t offset = rva - region->rva;
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, region->size - offset));
    size_t present =
        offset < region->byteCount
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
  out = loadU16(b);
  return true;
}

bool readImageU32(const ImageView& view, uint64_t rva, uint32_t& out) {
  uint8_t b[4];
  if (!readImageBytes(view, rva, b, sizeof b)) return false;
  out = loadU32(b);
  return true;
}

bool readImageString(const ImageView& view, uint64_t rva, std::string& out) {
  out.clear();
  for (;;) {
    std::string_view piece;
    bool terminated = false;
    if (!stringPiece(view, rva, piece, terminated)) return false;
    out.append(piece);
    if (terminated) return true;
    rva += piece.size();
  }
}

bool readImageStringPrefix(const ImageView& view, uint64_t rva, size_t limit, std::string& out,
                           bool& complete) {
  out.clear();
  while (out.size() < limit) {
    std::string_view piece;
    bool terminated = false;
    if (!stringPiece(view, rva, piece, terminated, limit - out.size())) return false;
    out.append(piece);
    if (terminated) {
      complete = true;
      return true;
    }
    rva += piece.size();
  }
  complete = false;
  return true;
}

ImageSpan presentSpanAt(const ImageView& view, uint64_t rva) {
  uint64_t end = UINT64_MAX;  // where a region listed earlier begins
  for (const ImageRegion& region : view.regions) {
    if (rva >= region.rva && rva - region.rva < region.size) {
      const uint64_t offset = rva - region.rva;
      const uint64_t present = std::min(region.byteCount, region.size);
      if (offset >= present) return {};
      return {rva, region.bytes + offset, static_cast<size_t>(std::min(present - offset, end - rva))};
    }
    if (region.rva > rva) end = std::min<uint64_t>(end, region.rva);
  }
  return {};
}

uint64_t presentByteCount(const ImageView& view) {
  uint64_t total = 0;
  for (const ImageRegion& region : view.regions) total += std::min(region.byteCount, region.size);
  return total;
}

}  // namespace pe
