#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/file_version.h"
#include "locate/paths.h"
#include "platform/version_info.h"

namespace {

std::wstring fuzzInput(const wchar_t* name) {
  return joinPath(joinPath(TAVRENIK_FIXTURE_DIR, L"fuzz"), name);
}

// A version resource whose data entry declares 0x3000005C bytes for a
// 92-byte block in a 1 KiB file. The buffer is made as large as the size
// reported, so that size must stay within what a block can hold (its length
// field has 16 bits), not follow the declared one.
TEST(FileVersionInfoTest, DeclaredDataSizeDoesNotDriveTheBuffer) {
  std::wstring path = fuzzInput(L"version_size_3000005c.dll");
  ASSERT_LE(platform::getFileVersionInfoSize(path), 0xFFFFu);
  EXPECT_EQ(fileVersion(path), L"");
}

// The size call keeps the block it read for the data call that follows; a
// data call for another file, or one made again, must read that file.
TEST(FileVersionInfoTest, DataCallServesTheFileItNames) {
  const std::wstring versions = joinPath(TAVRENIK_FIXTURE_DIR, L"versions");
  const std::wstring zero = joinPath(versions, L"tvkver_zero.dll");
  const std::wstring max = joinPath(versions, L"tvkver_max.dll");
  const uint32_t size = platform::getFileVersionInfoSize(zero);
  ASSERT_GT(size, 0u);
  ASSERT_EQ(platform::getFileVersionInfoSize(max), size);  // the same layout, other numbers

  auto fileVersionMs = [](const std::vector<uint8_t>& block) {
    const void* value = nullptr;
    uint32_t length = 0;
    if (!platform::verQueryValue(block.data(), L"\\", value, length) || length < 12) return 0u;
    uint32_t ms = 0;
    std::memcpy(&ms, static_cast<const uint8_t*>(value) + 8, sizeof ms);
    return ms;
  };
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(platform::getFileVersionInfo(zero, size, block.data()));
  EXPECT_EQ(fileVersionMs(block), 0u);
  ASSERT_TRUE(platform::getFileVersionInfo(max, size, block.data()));
  EXPECT_EQ(fileVersionMs(block), 0xFFFFFFFFu);
  ASSERT_TRUE(platform::getFileVersionInfo(max, size, block.data()));
  EXPECT_EQ(fileVersionMs(block), 0xFFFFFFFFu);
}

}  // namespace
