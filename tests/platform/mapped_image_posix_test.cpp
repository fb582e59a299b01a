// Entries that are not files, met by the image readers directly, as when a
// file is swapped for one after the search looked at it: each read fails at
// once instead of waiting for a writer or a device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image/file_version.h"
#include "image/header_machine.h"
#include "image/machine.h"
#include "pe/imports.h"
#include "platform/mapped_image.h"
#include "platform/file_system.h"
#include "tests/support/pe_builder.h"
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

// Another process cuts a mapped module short. The headers, and a small
// section holding a directory, were read when the view was made and stay as
// they were; a section too large to be read is mapped, reads as zeros past
// the new end, and nothing raises a signal.
TEST(MapImagePosix, AFileCutShortUnderItsViewReadsAsZeros) {
  const struct {
    const char* name;
    size_t sectionBytes;
    bool namesKept;
  } cases[] = {{"read section", 0, true}, {"mapped section", 1024 * 1024, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pe_builder::ImportSpec plan;
    plan.imports = {pe_builder::named("kernel32.dll")};
    pe_builder::Image built = pe_builder::importImage(plan);
    if (c.sectionBytes > built.sections[0].data.size()) built.sections[0].data.resize(c.sectionBytes);
    std::filesystem::path path = makeTestDir() / "cut.dll";
    ASSERT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(built)));
    platform::MappedImage image;
    ASSERT_TRUE(platform::mapImage(path.wstring(), image));
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    uint16_t machine = 0;
    EXPECT_TRUE(readMachine(image.view, machine));
    EXPECT_EQ(machine, 0x8664);
    pe::ImportNameList names;
    pe::collectImportNames(image.view, names);
    EXPECT_EQ(names.size(), c.namesKept ? 1u : 0u);
    platform::unmapImage(image);
  }
}

}  // namespace
