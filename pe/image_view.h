// A read-only image view and the one bounds-checked way to read it.
//
// A view is a set of regions, each placing some bytes at a relative virtual
// address (RVA). Windows lays the image out itself, so its view is a single
// region covering the image, in memory. The Linux emulation describes the
// headers and each section as a region of the file and reads what the
// readers ask for, in blocks, as they ask (see FileBlocks). Readers never
// touch a pointer: every read names an RVA and a width, is little-endian, and
// fails when any byte of it lies outside the view.
//
// Regions may overlap, as a hostile section table lays them out. An address
// belongs to the first listed region that holds it, for every reader and
// wherever its read starts: a read running on from one region into an
// address that a region listed before it holds takes that region's byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pe {

struct ImageRegion {
  uint32_t rva = 0;   // where the region starts in the image
  uint32_t size = 0;  // its extent in the image
  const uint8_t* bytes = nullptr;  // null: read from the view's file at fileOffset
  uint32_t byteCount = 0;  // bytes present; the rest of the region reads as zero
  uint64_t fileOffset = 0;
};

// The file behind a view whose regions are read on demand. Bytes are read in
// aligned blocks of kFileBlockSize as a reader first asks for them, and kept
// until the last view holding them goes, so that every span and string a
// reader was given stays valid as long as its view: nothing is evicted.
// What one image may read so is capped (readLimit); a read that would go past
// the cap fails as a read outside the view does, so a hostile image asking
// for scattered bytes costs at most the cap in memory and work. The end of
// the file is where the bytes stop: in a file cut short while a view is
// open, blocks read before stay as they were read, and a block read after
// ends at the new end, past which the region reads as zero fill. A view's
// blocks are read by one thread at a time.
constexpr uint32_t kFileBlockSize = 4096;

struct FileBlock {
  uint64_t index = 0;  // its file offset over kFileBlockSize
  uint32_t count = 0;  // bytes the file had there
  std::unique_ptr<uint8_t[]> bytes;
};

struct FileBlocks {
  // Reads up to `count` bytes at `offset` into `out`; gives how many were
  // there before the file ended.
  std::function<size_t(uint64_t offset, uint8_t* out, size_t count)> read;
  uint64_t readLimit = 0;  // bytes it may still read
  uint64_t end = UINT64_MAX;  // where a read found the file to end
  std::vector<FileBlock> blocks;  // by index
  size_t last = 0;  // the block the last read used
};

// The most one view reads from its file: far above what the readers take
// from a real image (headers, import and export tables and names, one path
// down the resource tree), far below what would matter to the run's memory.
constexpr uint64_t kFileReadLimit = 8 * 1024 * 1024;

struct ImageView {
  const uint8_t* base = nullptr;  // null: no view
  std::vector<ImageRegion> regions;
  std::shared_ptr<FileBlocks> file;  // for regions read from the file
};

// A view of `size` contiguous bytes at RVA 0.
ImageView contiguousView(const uint8_t* bytes, uint32_t size);

bool readImageBytes(const ImageView& view, uint64_t rva, void* out, size_t count);
// Whether the `count` bytes at `rva` lie in the view, as readImageBytes would
// read them, without reading them.
bool imageHolds(const ImageView& view, uint64_t rva, size_t count);
bool readImageU16(const ImageView& view, uint64_t rva, uint16_t& out);
bool readImageU32(const ImageView& view, uint64_t rva, uint32_t& out);

// Reads the zero-terminated byte string at `rva` into `out` (terminator not
// included). Fails, leaving `out` unspecified, unless the terminator lies
// inside the view.
bool readImageString(const ImageView& view, uint64_t rva, std::string& out);

// Reads at most `limit` bytes of the zero-terminated byte string at `rva`
// into `out`, so that a string as long as the image costs no more than a
// short one. `complete` tells whether the terminator lies within the limit.
// Fails when the bytes run out of the view before the terminator or the
// limit.
bool readImageStringPrefix(const ImageView& view, uint64_t rva, size_t limit, std::string& out,
                           bool& complete);

// Reads the `count` bytes at `rva` into `out` as presentSpanAt gives them,
// span after span: false, with `out` left unspecified, when any is not a
// file byte (zero fill, or outside the view). A long stretch of the file not
// yet held in blocks is read with one read of the file.
bool readPresentBytes(const ImageView& view, uint64_t rva, uint8_t* out, size_t count);

// Bytes of the view that lie one after another in memory, so that a reader
// going through a table looks its region up once, not once per entry.
struct ImageSpan {
  uint64_t rva = 0;
  const uint8_t* bytes = nullptr;
  size_t size = 0;
};

// The file bytes from `rva` to the end of the region that holds it (for a
// region read from the file, to the end of the block holding it), cut where
// a region listed before that one begins: each byte of the span is the byte
// readImageBytes gives at its RVA, and stays valid as long as the view. Empty
// when `rva` lies outside the view, where the region reads as zero fill, or
// when its block cannot be read.
ImageSpan presentSpanAt(const ImageView& view, uint64_t rva);

// The `count` bytes at `rva` when all of them lie in `span`, else null.
inline const uint8_t* spanBytes(const ImageSpan& span, uint64_t rva, size_t count) {
  if (rva < span.rva || rva - span.rva > span.size || span.size - (rva - span.rva) < count) return nullptr;
  return span.bytes + (rva - span.rva);
}

// The zero-terminated string at `rva` when it and its terminator lie in `span`.
inline bool spanString(const ImageSpan& span, uint64_t rva, std::string_view& out) {
  const uint8_t* start = spanBytes(span, rva, 0);
  if (start == nullptr) return false;
  const size_t available = span.size - static_cast<size_t>(rva - span.rva);
  const void* zero = std::memchr(start, 0, available);
  if (zero == nullptr) return false;
  out = std::string_view(reinterpret_cast<const char*>(start),
                         static_cast<size_t>(static_cast<const uint8_t*>(zero) - start));
  return true;
}

// Where a reader going through a table or its names last found bytes: the
// next entry is read off the same span when it lies there.
struct ImageCursor {
  const ImageView* view = nullptr;
  ImageSpan span;
};

// The `count` bytes at `rva` when they lie in one span of the cursor's view;
// null when not (they may still be readable across regions, or as zero fill).
inline const uint8_t* cursorBytes(ImageCursor& cursor, uint64_t rva, size_t count) {
  if (const uint8_t* at = spanBytes(cursor.span, rva, count)) return at;
  cursor.span = presentSpanAt(*cursor.view, rva);
  return spanBytes(cursor.span, rva, count);
}

// The zero-terminated string at `rva` when it and its terminator lie in one
// span; false when not (readImageString may still read it).
inline bool cursorString(ImageCursor& cursor, uint64_t rva, std::string_view& out) {
  if (spanBytes(cursor.span, rva, 1) == nullptr) cursor.span = presentSpanAt(*cursor.view, rva);
  return spanString(cursor.span, rva, out);
}

// How many of the view's bytes come from the file: the rest reads as zero.
uint64_t presentByteCount(const ImageView& view);

// How many bytes of names a reader may copy out of one image. Real tables
// name each string about once, so their copies stay well below the image's
// own size; hostile ones can point thousands of entries at one long string.
inline uint64_t nameByteBudget(const ImageView& view) { return 2 * presentByteCount(view) + 65536; }

// What the import-function reader may take out of one image: names as above,
// and thunks, each counted every time it is read (twice its size where the
// descriptor has a lookup table, whose every entry has a twin in the address
// table). Descriptors may share one lookup table, so without the second
// budget a small image could name its functions hundreds of times over.
struct FunctionReadBudget {
  uint64_t nameBytes = 0;
  uint64_t thunkBytes = 0;
};

inline FunctionReadBudget functionReadBudget(const ImageView& view) {
  return {nameByteBudget(view), presentByteCount(view) + 65536};
}

}  // namespace pe
