// Base64 as a profile holds the API-set schema: every byte value round
// trips, and only whole, well-padded groups of the alphabet read.
#include "profile/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Base64, EveryByteRoundTrips) {
  std::vector<uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  for (const size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{256}}) {
    const std::vector<uint8_t> bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
    std::vector<uint8_t> back;
    ASSERT_TRUE(fromBase64(base64(bytes), back)) << size;
    EXPECT_EQ(back, bytes);
  }
  EXPECT_EQ(base64({'M', 'a'}), "TWE=");
}

TEST(Base64, OnlyWholeWellPaddedGroupsRead) {
  std::vector<uint8_t> bytes;
  const std::string bads[] = {"TWE", "TW=E", "T===", "TWE=TWE=", "TWE!", std::string("TW\0=", 4), "TWE=\n"};
  for (const std::string& bad : bads)
    EXPECT_FALSE(fromBase64(bad, bytes)) << bad;
  ASSERT_TRUE(fromBase64("TQ==", bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>{'M'});
}

}  // namespace
