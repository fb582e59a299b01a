#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/file_version.h"
#include "locate/paths.h"
#include "platform/mapped_image.h"
#include "platform/version_info.h"

namespace {

std::wstring fuzzInput(const wchar_t* name) {
  return joinPath(joinPath(TAVRENIK_FIXTURE_DIR, L"fuzz"), name);
}

// A version resource whose data entry declares 0x3000005C bytes for a
// 92-byte block in a 1 KiB file: the block must stay within what a block can
// hold (its length field has 16 bits), not follow the declared size.
TEST(FileVersionInfoTest, DeclaredDataSizeDoesNotDriveTheBuffer) {
  std::wstring path = fuzzInput(L"version_size_3000005c.dll");
  std::vector<uint8_t> block;
  platform::readFileVersionInfo(path, nullptr, block);
  EXPECT_LE(block.size(), 0xFFFFu);
  EXPECT_EQ(fileVersion(path), L"");
}

// The block comes from the file named, whether read by path or through the
// caller's mapping of it.
TEST(FileVersionInfoTest, BlockComesFromTheFileItNames) {
  const std::wstring versions = joinPath(TAVRENIK_FIXTURE_DIR, L"versions");
  auto fileVersionMs = [](const std::vector<uint8_t>& block) {
    const void* value = nullptr;
    uint32_t length = 0;
    if (!platform::verQueryValue(block, L"\\", value, length) || length < 12) return 1u;
    uint32_t ms = 0;
    std::memcpy(&ms, static_cast<const uint8_t*>(value) + 8, sizeof ms);
    return ms;
  };
  const struct {
    const wchar_t* file;
    uint32_t ms;
  } cases[] = {{L"tvkver_zero.dll", 0u}, {L"tvkver_max.dll", 0xFFFFFFFFu}, {L"tvkver_zero.dll", 0u}};
  for (const auto& c : cases) {
    const std::wstring path = joinPath(versions, c.file);
    std::vector<uint8_t> byPath;
    ASSERT_TRUE(platform::readFileVersionInfo(path, nullptr, byPath));
    EXPECT_EQ(fileVersionMs(byPath), c.ms);
    platform::MappedImage image;
    ASSERT_TRUE(platform::mapImage(path, image));
    std::vector<uint8_t> mapped;
    const pe::Image parsed = pe::readImage(image.view);
    ASSERT_TRUE(platform::readFileVersionInfo(path, &parsed, mapped));
    EXPECT_EQ(mapped, byPath);
  }
}

}  // namespace
