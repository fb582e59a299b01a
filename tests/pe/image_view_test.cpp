#include "pe/image_view.h"

#include <gtest/gtest.h>

#include <array>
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

}  // namespace
