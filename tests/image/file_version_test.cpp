#include "image/file_version.h"

#include <gtest/gtest.h>

#include "locate/paths.h"
#include "platform/mapped_image.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"

namespace {

std::wstring fixture(const wchar_t* folder, const wchar_t* name) {
  return joinPath(joinPath(TAVRENIK_FIXTURE_DIR, folder), name);
}

struct VersionCase {
  const wchar_t* folder;
  const wchar_t* file;
  const wchar_t* version;
};

TEST(FileVersionTest, FileVersionOfEachFixture) {
  const VersionCase cases[] = {
      {L"versions", L"tvkver_none.dll", L""},
      {L"versions", L"tvkver_zero.dll", L"0.0.0.0"},
      {L"versions", L"tvkver_max.dll", L"65535.65535.65535.65535"},
      {L"versions", L"tvkver_product.dll", L"1.2.3.4"},  // product version 5.6.7.8
      // The record's length covers the version fields but not the record.
      {L"versions", L"tvkver_short_record.dll", L""},
      // The resource ends before the record, or inside the key before it.
      {L"versions", L"tvkver_cut_record.dll", L""},
      {L"versions", L"tvkver_cut_key.dll", L""},
      {L"versions", L"tvkver_missing.dll", L""},
      {L"versions", L"", L""},            // a directory
      {L"search", L"long_dir.txt", L""},  // a text file
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file);
    EXPECT_EQ(fileVersion(fixture(c.folder, c.file)), c.version);
  }
}

// Windows reads the version of an image it will not map as one, as it
// reads resources from a data file: so does the Linux build.
TEST(FileVersionTest, ImagesOfOtherMachinesGiveTheirVersions) {
  const std::filesystem::path dir = makeTestDir();
  for (const uint16_t machine : {uint16_t{0xAA64}, uint16_t{0x01C4}}) {
    SCOPED_TRACE(machine);
    pe_builder::ImportSpec plan;
    plan.machine = machine;
    plan.pe32plus = machine == 0xAA64;
    pe_builder::Image image = pe_builder::importImage(plan);
    pe_builder::addVersionResource(image, pe_builder::versionBlock(0x00010002, 0x00030004), 1);
    const std::wstring path = (dir / ("v" + std::to_string(machine) + ".dll")).wstring();
    ASSERT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(image)));
    platform::MappedImage mapped;
    EXPECT_FALSE(platform::mapImage(path, mapped));
    EXPECT_EQ(fileVersion(path), L"1.2.3.4");
  }
}

}  // namespace
