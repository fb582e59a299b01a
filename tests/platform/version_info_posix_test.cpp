#include <gtest/gtest.h>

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

}  // namespace
