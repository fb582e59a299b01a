#include "pe/image_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Regions as a hostile section table can make them: one listed first that
// begins inside a later one, overlaps, and a region partly zero fill.
struct OverlappingView {
  std::vector<uint8_t> early, wide, tail;
  pe::ImageView view;
  OverlappingView() : early(20), wide(100), tail(10) {
    for (size_t i = 0; i < early.size(); ++i) early[i] = static_cast<uint8_t>(0xA0 + i);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint8_t>(i % 7 == 6 ? 0 : 'a' + i % 26);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>('A' + i);
    view.base = wide.data();
    view.regions = {{50, 20, early.data(), 20}, {0, 100, wide.data(), 100}, {90, 40, tail.data(), 10}};
  }
};

// Whatever a cursor serves must be what the bounds-checked reads give,
// whether it comes fresh or from going through a table in order.
TEST(ImageCursor, ServesTheBytesAndStringsTheViewReads) {
  OverlappingView v;
  pe::ImageCursor walking{&v.view, {}};
  for (uint64_t rva = 0; rva < 140; ++rva) {
    for (size_t count : {size_t{1}, size_t{2}, size_t{4}, size_t{8}}) {
      pe::ImageCursor fresh{&v.view, {}};
      for (pe::ImageCursor* cursor : {&fresh, &walking}) {
        const uint8_t* served = pe::cursorBytes(*cursor, rva, count);
        std::array<uint8_t, 8> read{};
        const bool readable = pe::readImageBytes(v.view, rva, read.data(), count);
        if (served != nullptr) {
          ASSERT_TRUE(readable) << rva;
          EXPECT_EQ(std::memcmp(served, read.data(), count), 0) << "rva " << rva << " count " << count;
        }
      }
    }
    pe::ImageCursor fresh{&v.view, {}};
    for (pe::ImageCursor* cursor : {&fresh, &walking}) {
      std::string_view served;
      std::string read;
      if (pe::cursorString(*cursor, rva, served)) {
        ASSERT_TRUE(pe::readImageString(v.view, rva, read)) << rva;
        EXPECT_EQ(served, read) << rva;
      }
    }
  }
}

TEST(ImageCursor, StopsWhereARegionListedEarlierBegins) {
  OverlappingView v;
  pe::ImageCursor cursor{&v.view, {}};
  EXPECT_NE(pe::cursorBytes(cursor, 10, 4), nullptr);
  EXPECT_EQ(pe::cursorBytes(cursor, 48, 4), nullptr);  // its last two bytes are the first region's
  EXPECT_NE(pe::cursorBytes(cursor, 50, 4), nullptr);
  EXPECT_EQ(pe::cursorBytes(cursor, 100, 1), nullptr);  // zero fill: only the view reads it
  EXPECT_EQ(pe::cursorBytes(cursor, 140, 1), nullptr);  // outside
}

// Every reader gives one byte for each address, whichever read starts where:
// a read running on into a region listed earlier takes that region's bytes,
// as a read starting there does. Each layout is read whole from every start
// and compared with reads of one byte.
TEST(ImageView, OverlappingRegionsGiveOneByteForEachAddress) {
  std::vector<uint8_t> low(64), high(64);
  for (size_t i = 0; i < low.size(); ++i) low[i] = static_cast<uint8_t>('a' + i % 26);
  for (size_t i = 0; i < high.size(); ++i) high[i] = static_cast<uint8_t>('A' + i % 26);
  struct Case {
    const char* what;
    std::vector<pe::ImageRegion> regions;
  } cases[] = {
      {"one listed first begins inside a later one", {{20, 10, high.data(), 10}, {0, 64, low.data(), 64}}},
      {"one listed later lies inside an earlier one", {{0, 64, low.data(), 64}, {20, 10, high.data(), 10}}},
      {"one listed first is zero fill inside a later one", {{20, 16, high.data(), 4}, {0, 64, low.data(), 64}}},
      {"each begins inside the other", {{30, 30, high.data(), 30}, {10, 30, low.data(), 30}, {0, 80, high.data(), 64}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pe::ImageView view;
    view.base = low.data();
    view.regions = c.regions;
    // The byte each address reads alone: the one rule.
    std::vector<int> alone(100, -1);
    for (uint64_t rva = 0; rva < alone.size(); ++rva) {
      uint8_t byte = 0;
      if (pe::readImageBytes(view, rva, &byte, 1)) alone[rva] = byte;
    }
    for (uint64_t start = 0; start < alone.size(); ++start) {
      for (size_t count = 1; start + count <= alone.size(); ++count) {
        std::vector<uint8_t> read(count), present(count);
        const bool whole = pe::readImageBytes(view, start, read.data(), count);
        const bool held = std::all_of(alone.begin() + static_cast<std::ptrdiff_t>(start),
                                      alone.begin() + static_cast<std::ptrdiff_t>(start + count),
                                      [](int byte) { return byte >= 0; });
        ASSERT_EQ(whole, held) << start << "+" << count;
        ASSERT_EQ(pe::imageHolds(view, start, count), held) << start << "+" << count;
        if (!whole) continue;
        for (size_t i = 0; i < count; ++i) ASSERT_EQ(read[i], alone[start + i]) << start << "+" << i;
        // File bytes alone, so it may fail where zero fill lies; what it gives is the same.
        if (pe::readPresentBytes(view, start, present.data(), count)) {
          EXPECT_EQ(present, read) << start << "+" << count;
        }
      }
      const pe::ImageSpan span = pe::presentSpanAt(view, start);
      for (size_t i = 0; i < span.size; ++i) ASSERT_EQ(span.bytes[i], alone[start + i]) << start << "+" << i;
      std::string text;
      if (pe::readImageString(view, start, text)) {
        for (size_t i = 0; i < text.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(text[i]), alone[start + i]) << start;
        EXPECT_EQ(alone[start + text.size()], 0) << start;
      }
    }
  }
}

// A view read from a file through blocks, as the Linux build makes them: the
// regions lie at offsets that do not fall on block edges, and the file is a
// vector the test may cut short.
struct FileBackedView {
  std::vector<uint8_t> file;
  size_t reads = 0;
  size_t blockReads = 0;  // of one whole block
  pe::ImageView view;
  explicit FileBackedView(size_t size, uint64_t limit = pe::kFileReadLimit) : file(size) {
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i % 97 == 96 ? 0 : 'a' + i % 26);
    view.file = std::make_shared<pe::FileBlocks>();
    view.file->readLimit = limit;
    view.file->read = [this](uint64_t offset, uint8_t* out, size_t count) {
      ++reads;
      if (offset % pe::kFileBlockSize == 0 && count == pe::kFileBlockSize) ++blockReads;
      if (offset >= file.size()) return size_t{0};
      const size_t got = std::min<size_t>(count, file.size() - offset);
      std::memcpy(out, file.data() + offset, got);
      return got;
    };
  }
  // What the view must read at `rva` of a region placed as `region` is.
  bool expected(const pe::ImageRegion& region, uint64_t rva, uint8_t& out) const {
    if (rva < region.rva || rva - region.rva >= region.size) return false;
    const uint64_t offset = rva - region.rva;
    out = offset < region.byteCount && region.fileOffset + offset < file.size() ? file[region.fileOffset + offset] : 0;
    return true;
  }
};

TEST(FileBlocks, ReadsBytesAndStringsAcrossBlockEdgesAsTheFileHoldsThem) {
  FileBackedView v(5 * pe::kFileBlockSize);
  // A region starting mid-block and running into zero fill past its bytes.
  const pe::ImageRegion region{0x10000, 3 * pe::kFileBlockSize, nullptr, 2 * pe::kFileBlockSize + 100, 0x123};
  v.view.regions = {region};
  // A string running over a block edge is read whole.
  const uint64_t edge = region.rva + (pe::kFileBlockSize - region.fileOffset);
  const size_t edgeAt = static_cast<size_t>(region.fileOffset + (edge - region.rva));
  std::fill(v.file.begin() + static_cast<std::ptrdiff_t>(edgeAt - 3), v.file.begin() + static_cast<std::ptrdiff_t>(edgeAt + 40), 'x');
  v.file[edgeAt + 40] = 0;
  std::string across;
  ASSERT_TRUE(pe::readImageString(v.view, edge - 3, across));
  EXPECT_EQ(across, std::string(43, 'x'));
  std::string_view inOneSpan;
  pe::ImageCursor cursor{&v.view, {}};
  EXPECT_FALSE(pe::cursorString(cursor, edge - 3, inOneSpan));  // the reader then takes the string whole
  pe::ImageCursor walking{&v.view, {}};
  for (uint64_t rva = region.rva; rva < region.rva + region.size + 4; rva += 7) {
    // (A run of a block or more is read with one read, not through the blocks.)
    for (size_t count : {size_t{1}, size_t{8}, size_t{300}, size_t{pe::kFileBlockSize + 5}}) {
      std::vector<uint8_t> read(count);
      bool inside = true;
      std::vector<uint8_t> want(count);
      for (size_t i = 0; i < count; ++i) inside = inside && v.expected(region, rva + i, want[i]);
      ASSERT_EQ(pe::readImageBytes(v.view, rva, read.data(), count), inside) << rva;
      if (inside) {
        EXPECT_EQ(read, want) << "rva " << rva << " count " << count;
      }
      if (const uint8_t* served = pe::cursorBytes(walking, rva, count)) {
        ASSERT_TRUE(inside);
        EXPECT_EQ(std::memcmp(served, want.data(), count), 0) << rva;
      }
    }
    std::string text;
    std::string want;
    uint8_t byte = 0;
    for (uint64_t at = rva; v.expected(region, at, byte) && byte != 0; ++at) want.push_back(static_cast<char>(byte));
    if (pe::readImageString(v.view, rva, text)) {
      EXPECT_EQ(text, want) << rva;
    }
    std::string_view served;
    if (pe::cursorString(walking, rva, served)) {
      EXPECT_EQ(served, want) << rva;
    }
  }
  // Each block was read once however often it was asked for.
  EXPECT_EQ(v.blockReads, 3u);
}

// Present bytes are what the spans give, over block edges and regions listed
// before: false at zero fill or outside. A stretch no block holds is read with
// one read; a block held already gives its bytes as they were read.
TEST(FileBlocks, PresentBytesAreWhatTheSpansGive) {
  const pe::ImageRegion first{0x1000, 3 * pe::kFileBlockSize, nullptr, 2 * pe::kFileBlockSize, 0x10};
  const pe::ImageRegion second{0x9000, 3 * pe::kFileBlockSize, nullptr, 3 * pe::kFileBlockSize, 0x3000};
  const pe::ImageRegion under{0xB000, 0x100, nullptr, 0x100, 0x7000};  // listed first, over `second`
  const size_t run = pe::kFileBlockSize + 100;
  struct {
    const char* what;
    uint64_t rva;
    size_t count;
    bool present;
    size_t reads;  // 0: not counted
  } cases[] = {
      {"the file bytes of one region", first.rva + 7, run, true, 1},
      {"shorter than a block", first.rva + 7, 100, true, 1},
      {"running into zero fill", first.rva + pe::kFileBlockSize, run, false, 0},
      {"past the region's end", first.rva + 2 * pe::kFileBlockSize, 2 * pe::kFileBlockSize, false, 0},
      {"into a region listed before", second.rva + 0x1000, run, true, 0},
  };
  for (const auto& c : cases) {
    FileBackedView v(8 * pe::kFileBlockSize);
    v.view.regions = {under, first, second};
    FileBackedView reference(8 * pe::kFileBlockSize);
    reference.view.regions = v.view.regions;
    std::vector<uint8_t> present(c.count);
    std::vector<uint8_t> want(c.count);
    EXPECT_EQ(pe::readPresentBytes(v.view, c.rva, present.data(), c.count), c.present) << c.what;
    if (!c.present) continue;
    for (size_t at = 0; at < c.count;) {  // span after span
      const pe::ImageSpan span = pe::presentSpanAt(reference.view, c.rva + at);
      ASSERT_NE(span.bytes, nullptr) << c.what;
      const size_t count = std::min(span.size, c.count - at);
      std::copy_n(span.bytes, count, want.begin() + static_cast<std::ptrdiff_t>(at));
      at += count;
    }
    EXPECT_EQ(present, want) << c.what;
    if (c.reads > 0) {
      EXPECT_EQ(v.reads, c.reads) << c.what;
    }
  }

  // The file's third block held, then the file written over: the stretches
  // either side are read afresh, each with one read; the held block is
  // given as it was read.
  FileBackedView v(8 * pe::kFileBlockSize);
  const pe::ImageRegion whole{0x1000, 4 * pe::kFileBlockSize, nullptr, 4 * pe::kFileBlockSize, 0x10};
  v.view.regions = {whole};
  uint8_t held = 0;
  ASSERT_TRUE(pe::readImageBytes(v.view, whole.rva + 2 * pe::kFileBlockSize, &held, 1));
  const std::vector<uint8_t> before = v.file;
  std::fill(v.file.begin(), v.file.end(), uint8_t{'z'});
  std::vector<uint8_t> bytes(4 * pe::kFileBlockSize - whole.fileOffset);
  ASSERT_TRUE(pe::readPresentBytes(v.view, whole.rva, bytes.data(), bytes.size()));
  EXPECT_EQ(v.reads, 3u);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t fileOffset = whole.fileOffset + i;
    const bool inHeld = fileOffset / pe::kFileBlockSize == 2;
    ASSERT_EQ(bytes[i], inHeld ? before[fileOffset] : uint8_t{'z'}) << i;
  }
}

// Bytes not yet read when the file is cut short read as zero from its new
// end on; bytes read before stay as they were read.
TEST(FileBlocks, AFileCutShortReadsAsZeroFromItsEnd) {
  FileBackedView v(4 * pe::kFileBlockSize);
  v.view.regions = {{0, 4 * pe::kFileBlockSize, nullptr, 4 * pe::kFileBlockSize, 0}};
  uint8_t first = 0;
  ASSERT_TRUE(pe::readImageBytes(v.view, 10, &first, 1));
  v.file.resize(pe::kFileBlockSize + 50);
  std::vector<uint8_t> read(pe::kFileBlockSize);
  ASSERT_TRUE(pe::readImageBytes(v.view, pe::kFileBlockSize, read.data(), read.size()));
  EXPECT_EQ(std::memcmp(read.data(), v.file.data() + pe::kFileBlockSize, 50), 0);
  EXPECT_TRUE(std::all_of(read.begin() + 50, read.end(), [](uint8_t b) { return b == 0; }));
  const size_t readsBefore = v.reads;
  ASSERT_TRUE(pe::readImageBytes(v.view, 3 * pe::kFileBlockSize, read.data(), read.size()));
  EXPECT_TRUE(std::all_of(read.begin(), read.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(v.reads, readsBefore);  // past the end found, nothing more is read
  EXPECT_EQ(pe::presentSpanAt(v.view, 3 * pe::kFileBlockSize).size, 0u);
  std::string text;
  ASSERT_TRUE(pe::readImageString(v.view, pe::kFileBlockSize + 45, text));
  EXPECT_EQ(text.size(), 5u);
  v.file.clear();
  uint8_t again = 0;
  ASSERT_TRUE(pe::readImageBytes(v.view, 10, &again, 1));
  EXPECT_EQ(again, first);
}

// An image asking for bytes scattered over a large file reads at most the
// limit: past it reads fail, and what was read stays readable.
TEST(FileBlocks, ScatteredReadsStopAtTheReadLimit) {
  constexpr uint64_t kLimit = 16 * pe::kFileBlockSize;
  FileBackedView v(64 * pe::kFileBlockSize, kLimit);
  v.view.regions = {{0, 64 * pe::kFileBlockSize, nullptr, 64 * pe::kFileBlockSize, 0}};
  size_t served = 0;
  for (uint64_t rva = 5; rva < v.file.size(); rva += pe::kFileBlockSize) {
    uint8_t byte = 0;
    if (pe::readImageBytes(v.view, rva, &byte, 1)) ++served;
  }
  EXPECT_EQ(served, kLimit / pe::kFileBlockSize);
  EXPECT_EQ(v.reads, kLimit / pe::kFileBlockSize);
  std::string text;
  EXPECT_FALSE(pe::readImageString(v.view, 40 * pe::kFileBlockSize, text));
  EXPECT_EQ(pe::presentSpanAt(v.view, 40 * pe::kFileBlockSize).size, 0u);
  uint8_t byte = 0;
  EXPECT_TRUE(pe::readImageBytes(v.view, 6, &byte, 1));
}

// A span handed out stays valid as long as its view, however many blocks
// are read after it (the address sanitizer sees any that is freed).
TEST(FileBlocks, SpansStayValidAsLongAsTheView) {
  FileBackedView v(300 * pe::kFileBlockSize);
  v.view.regions = {{0, 300 * pe::kFileBlockSize, nullptr, 300 * pe::kFileBlockSize, 0}};
  const pe::ImageSpan first = pe::presentSpanAt(v.view, 100);
  ASSERT_EQ(first.size, pe::kFileBlockSize - 100);
  for (uint64_t rva = pe::kFileBlockSize; rva < v.file.size(); rva += pe::kFileBlockSize) {
    ASSERT_NE(pe::presentSpanAt(v.view, rva).bytes, nullptr);
  }
  EXPECT_EQ(std::memcmp(first.bytes, v.file.data() + 100, first.size), 0);
}

}  // namespace
