#include "pe/image_view.h"

#include <algorithm>
#include <cstring>

#include "pe/little_endian.h"

namespace pe {
namespace {

// The one rule for which region owns an address, whatever reader asks and
// wherever its read started: the first listed that holds it. Regions may
// overlap (a hostile section table lays them out), so `room` is how many
// bytes from `rva` on it owns: to its end, or to where a region listed
// before it begins. Null when no region holds `rva`.
const ImageRegion* regionAt(const ImageView& view, uint64_t rva, uint64_t& room) {
  uint64_t end = UINT64_MAX;
  for (const ImageRegion& region : view.regions) {
    if (rva >= region.rva && rva - region.rva < region.size) {
      room = std::min<uint64_t>(end, uint64_t{region.rva} + region.size) - rva;
      return &region;
    }
    if (region.rva > rva) end = std::min<uint64_t>(end, region.rva);
  }
  return nullptr;
}

// The block at `index`, read when first asked for; null when the read limit
// forbids it.
const FileBlock* blockAt(FileBlocks& file, uint64_t index) {
  std::vector<FileBlock>& blocks = file.blocks;
  if (file.last < blocks.size() && blocks[file.last].index == index) return &blocks[file.last];
  auto at = std::lower_bound(blocks.begin(), blocks.end(), index,
                             [](const FileBlock& block, uint64_t key) { return block.index < key; });
  if (at == blocks.end() || at->index != index) {
    if (file.readLimit < kFileBlockSize || !file.read) return nullptr;
    file.readLimit -= kFileBlockSize;
    FileBlock block{index, 0, std::make_unique_for_overwrite<uint8_t[]>(kFileBlockSize)};
    block.count = static_cast<uint32_t>(file.read(index * kFileBlockSize, block.bytes.get(), kFileBlockSize));
    if (block.count < kFileBlockSize) file.end = std::min(file.end, index * kFileBlockSize + block.count);
    at = blocks.insert(at, std::move(block));
  }
  file.last = static_cast<size_t>(at - blocks.begin());
  return &*at;
}

// A long run of `region`'s file bytes from `offset` on, read straight into
// `out` by one read of the file rather than a block at a time: tables and
// spans of names are read once, whole. False when the file does not bring
// all of them; what was asked is then read through the blocks, as ever.
bool readFileRun(const ImageView& view, const ImageRegion& region, uint64_t offset, uint8_t* out, size_t count) {
  FileBlocks& file = *view.file;
  const uint64_t fileOffset = region.fileOffset + offset;
  if (!file.read || count > file.readLimit || fileOffset >= file.end || count > file.end - fileOffset) return false;
  file.readLimit -= count;
  const size_t got = file.read(fileOffset, out, count);
  if (got < count) file.end = std::min(file.end, fileOffset + got);
  return got == count;
}

// The length of the run of file bytes of `region` at `offset`, within
// `count`, that readFileRun reads at once: up to the first block already
// held (whose bytes stay as they were read), and none when it starts in one
// or is short, so that the blocks serve it.
size_t fileRunAt(const ImageView& view, const ImageRegion& region, uint64_t offset, size_t count) {
  const uint64_t present = std::min(region.byteCount, region.size);
  if (region.bytes != nullptr || view.file == nullptr || offset >= present) return 0;
  uint64_t run = std::min<uint64_t>(count, present - offset);
  if (run < kFileBlockSize) return 0;
  const uint64_t fileOffset = region.fileOffset + offset;
  const std::vector<FileBlock>& blocks = view.file->blocks;
  auto held = std::lower_bound(blocks.begin(), blocks.end(), fileOffset / kFileBlockSize,
                               [](const FileBlock& block, uint64_t key) { return block.index < key; });
  if (held != blocks.end()) run = std::min(run, held->index * kFileBlockSize - std::min(fileOffset, held->index * kFileBlockSize));
  return run >= kFileBlockSize ? static_cast<size_t>(run) : 0;
}

// The present bytes of `region` from `offset` on that lie one after another
// in memory: `count` of them at `at`. A count of 0 means zero fill from
// `offset` to the region's end (past its file bytes, or past the end of the
// file). False when they cannot be read.
bool piece(const ImageView& view, const ImageRegion& region, uint64_t offset, const uint8_t*& at, size_t& count) {
  const uint64_t present = std::min(region.byteCount, region.size);
  count = 0;
  if (offset >= present) return true;
  if (region.bytes != nullptr) {
    at = region.bytes + offset;
    count = static_cast<size_t>(present - offset);
    return true;
  }
  if (view.file == nullptr) return false;
  FileBlocks& file = *view.file;
  const uint64_t fileOffset = region.fileOffset + offset;
  if (fileOffset >= file.end) return true;
  const FileBlock* block = blockAt(file, fileOffset / kFileBlockSize);
  if (block == nullptr) return false;
  const uint64_t inBlock = fileOffset % kFileBlockSize;
  if (inBlock >= block->count) return true;  // the file ends there
  at = block->bytes.get() + inBlock;
  count = static_cast<size_t>(std::min<uint64_t>(block->count - inBlock, present - offset));
  return true;
}

// The bytes at `rva` up to the first zero or the end of what lies together
// in memory; `terminated` tells whether a zero (or zero fill) ends them there.
bool stringPiece(const ImageView& view, uint64_t rva, std::string_view& text, bool& terminated,
                 size_t limit = SIZE_MAX) {
  uint64_t room = 0;
  const ImageRegion* region = regionAt(view, rva, room);
  const uint8_t* at = nullptr;
  size_t count = 0;
  if (region == nullptr || !piece(view, *region, rva - region->rva, at, count)) return false;
  if (count == 0) {
    text = std::string_view();
    terminated = true;
    return true;
  }
  const size_t available = static_cast<size_t>(std::min<uint64_t>({count, limit, room}));
  const char* start = reinterpret_cast<const char*>(at);
  const void* zero = std::memchr(start, 0, available);
  terminated = zero != nullptr;
  text = std::string_view(start, terminated ? static_cast<size_t>(static_cast<const char*>(zero) - start) : available);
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
    uint64_t room = 0;
    const ImageRegion* region = regionAt(view, rva, room);
    if (region == nullptr) return false;
    const uint64_t offset = rva - region->rva;
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, room));
    if (const size_t run = fileRunAt(view, *region, offset, chunk); run > 0 && readFileRun(view, *region, offset, dst, run)) {
      dst += run;
      rva += run;
      count -= run;
      continue;
    }
    const uint8_t* at = nullptr;
    size_t present = 0;
    if (!piece(view, *region, offset, at, present)) return false;
    if (present > 0) {
      chunk = std::min(chunk, present);
      std::memcpy(dst, at, chunk);
    } else {
      std::memset(dst, 0, chunk);
    }
    dst += chunk;
    rva += chunk;
    count -= chunk;
  }
  return true;
}

bool imageHolds(const ImageView& view, uint64_t rva, size_t count) {
  while (count > 0) {
    uint64_t room = 0;
    if (regionAt(view, rva, room) == nullptr) return false;
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, room));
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
    std::string_view text;
    bool terminated = false;
    if (!stringPiece(view, rva, text, terminated)) return false;
    out.append(text);
    if (terminated) return true;
    rva += text.size();
  }
}

bool readImageStringPrefix(const ImageView& view, uint64_t rva, size_t limit, std::string& out,
                           bool& complete) {
  out.clear();
  while (out.size() < limit) {
    std::string_view text;
    bool terminated = false;
    if (!stringPiece(view, rva, text, terminated, limit - out.size())) return false;
    out.append(text);
    if (terminated) {
      complete = true;
      return true;
    }
    rva += text.size();
  }
  complete = false;
  return true;
}

bool readPresentBytes(const ImageView& view, uint64_t rva, uint8_t* out, size_t count) {
  while (count > 0) {
    uint64_t room = 0;
    const ImageRegion* region = regionAt(view, rva, room);
    if (region == nullptr) return false;
    const uint64_t offset = rva - region->rva;
    const auto chunk = static_cast<size_t>(std::min<uint64_t>(count, room));
    size_t taken = fileRunAt(view, *region, offset, chunk);
    if (taken == 0 || !readFileRun(view, *region, offset, out, taken)) {
      const uint8_t* at = nullptr;
      size_t present = 0;
      if (!piece(view, *region, offset, at, present) || present == 0) return false;
      taken = std::min(chunk, present);
      std::memcpy(out, at, taken);
    }
    out += taken;
    rva += taken;
    count -= taken;
  }
  return true;
}

ImageSpan presentSpanAt(const ImageView& view, uint64_t rva) {
  uint64_t room = 0;
  const ImageRegion* region = regionAt(view, rva, room);
  const uint8_t* at = nullptr;
  size_t count = 0;
  if (region == nullptr || !piece(view, *region, rva - region->rva, at, count) || count == 0) return {};
  return {rva, at, static_cast<size_t>(std::min<uint64_t>(count, room))};
}

uint64_t presentByteCount(const ImageView& view) {
  uint64_t total = 0;
  for (const ImageRegion& region : view.regions) total += std::min(region.byteCount, region.size);
  return total;
}

}  // namespace pe
