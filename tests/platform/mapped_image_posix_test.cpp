// Entries that are not files, met by the image readers directly, as when a
// file is swapped for one after the search looked at it: each read fails at
// once instead of waiting for a writer or a device.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "image/file_version.h"
#include "image/header_machine.h"
#include "platform/mapped_image.h"
#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(MapImagePosix, AFifoOrADeviceIsNotMappedNorRead) {
  std::filesystem::path fifo = makeTestDir() / "swapped.dll";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::wstring& path : {fifo.wstring(), std::wstring(L"/dev/zero")}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    platform::MappedImage image;
    platform::setLastError(0);
    EXPECT_FALSE(platform::mapImage(path, image));
    EXPECT_EQ(platform::lastError(), 87u);
    uint16_t machine = 0;
    EXPECT_FALSE(readFileHeaderMachine(path, machine));
    EXPECT_EQ(fileVersion(path), L"");
  }
}

}  // namespace
