// The index of export tables in a profile's gzip header: what is written
// reads back, and an index that is not one is never taken for one.
#include "profile/gzip_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

void expectEntries(const std::vector<ExportsEntryAt>& got, const std::vector<ExportsEntryAt>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].compressed, want[i].compressed) << i;
    EXPECT_EQ(got[i].text, want[i].text) << i;
  }
}

TEST(GzipIndex, WhatIsWrittenReadsBack) {
  // Offsets that take one, two and five bytes of LEB128.
  const std::vector<ExportsEntryAt> entries = {{0, 0}, {1, 200}, {300, 20000}, {5000000000, 9000000000}};
  const std::string header = gzipHeader(entries);
  const uint64_t fileSize = header.size() + 5000000100;
  GzipLayout layout;
  ASSERT_TRUE(readGzipLayout(bytesOf(header), fileSize, true, layout));
  EXPECT_EQ(layout.dataStart, header.size());
  EXPECT_TRUE(layout.written);
  EXPECT_TRUE(layout.indexed);
  EXPECT_EQ(layout.modules, entries.size());
  expectEntries(layout.entries, entries);

  // Not asked for: the count alone, which sizes the reading of the modules.
  GzipLayout countOnly;
  ASSERT_TRUE(readGzipLayout(bytesOf(header), fileSize, false, countOnly));
  EXPECT_TRUE(countOnly.written);
  EXPECT_FALSE(countOnly.indexed);
  EXPECT_EQ(countOnly.modules, entries.size());
  EXPECT_TRUE(countOnly.entries.empty());

  // Cut inside the header: not read, so that inflating names the fault.
  GzipLayout cut;
  EXPECT_FALSE(readGzipLayout(bytesOf(header.substr(0, header.size() - 1)), fileSize, true, cut));
}

TEST(GzipIndex, AnIndexTooLargeForTheHeaderIsLeftOut) {
  std::vector<ExportsEntryAt> entries;
  for (uint64_t i = 1; i <= 20000; ++i) entries.push_back({i * 100000, i * 100000});
  const std::string header = gzipHeader(entries);
  EXPECT_EQ(header.size(), 10u);
  GzipLayout layout;
  ASSERT_TRUE(readGzipLayout(bytesOf(header), 1u << 30, true, layout));
  EXPECT_FALSE(layout.written);
  EXPECT_EQ(layout.dataStart, 10u);
}

TEST(GzipIndex, BadIndexesAreNotTaken) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // format, count, entries
    bool reads;
  };
  const Case cases[] = {
      {"two entries", {1, 2, 5, 7, 1, 1}, true},
      {"none", {1, 0}, true},
      {"empty", {}, false},
      {"another format", {2, 1, 0, 0}, false},
      {"an entry missing", {1, 2, 5, 7}, false},
      {"a number cut short", {1, 1, 0x85}, false},
      {"a later entry at the same place", {1, 2, 5, 7, 0, 1}, false},
      {"a later entry at the same text", {1, 2, 5, 7, 1, 0}, false},
      {"an entry past the data", {1, 2, 5, 7, 6, 1}, false},
      {"bytes after the entries", {1, 1, 5, 7, 0}, false},
      {"a count its bytes cannot hold", {1, 0xFF, 0xFF, 0x03, 1, 1}, false},
      {"a number of more than 64 bits",
       {1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 1},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ExportsEntryAt> entries;
    EXPECT_EQ(parseGzipIndex(c.bytes.data(), c.bytes.data() + c.bytes.size(), 10, entries), c.reads);
  }
  std::vector<ExportsEntryAt> entries;
  const std::vector<uint8_t> two = {1, 2, 5, 7, 1, 1};
  ASSERT_TRUE(parseGzipIndex(two.data(), two.data() + two.size(), 10, entries));
  expectEntries(entries, {{5, 7}, {6, 8}});
}

}  // namespace
