// Entries that are not files, met by the image readers directly, as when a
// file is swapped for one after the search looked at it: each read fails at
// once instead of waiting for a writer or a device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "image/file_version.h"
#include "image/header_machine.h"
#include "image/machine.h"
#include "pe/exports.h"
#include "pe/image_view.h"
#include "pe/imports.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/mapped_image.h"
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
    EXPECT_EQ(platform::lastError(), platform::kErrorInvalidParameter);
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

// The export section is read only as far as its directory uses it (Wine's
// DLLs keep relay data after it): the rest of the section is served from
// the mapping, and every byte reads as it does with nothing read.
TEST(MapImagePosix, TheExportSectionIsReadAsFarAsItsDirectoryUsesIt) {
  pe_builder::ModulePlan plan;
  plan.exports = {{1, "Alpha", ""}, {2, "Beta", "other.Gamma"}};
  pe_builder::Image built = pe_builder::moduleImage(plan);
  std::vector<uint8_t>& data = built.sections[0].data;
  const size_t used = data.size();
  data.resize(used + 64 * 1024, 0x5A);
  const uint32_t sectionRva = pe_builder::sectionRva(built, 0);
  const auto sectionSize = static_cast<uint32_t>(data.size());
  std::filesystem::path path = makeTestDir() / "relay.dll";
  ASSERT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(built)));

  platform::MappedImage narrowed, mapped;
  ASSERT_TRUE(platform::mapImage(path.wstring(), narrowed, platform::directoryBit(pe::kExportDirectory)));
  ASSERT_TRUE(platform::mapImage(path.wstring(), mapped, 0));
  EXPECT_GT(narrowed.view.regions.size(), mapped.view.regions.size());
  // Deep in the filler, the bytes come from the file's mapping.
  const uint64_t filler = sectionRva + used + 32 * 1024;
  const auto region = std::find_if(narrowed.view.regions.begin(), narrowed.view.regions.end(),
                                   [&](const pe::ImageRegion& r) { return filler - r.rva < r.size; });
  ASSERT_NE(region, narrowed.view.regions.end());
  EXPECT_LT(static_cast<uint64_t>(region->bytes - narrowed.view.base), std::filesystem::file_size(path));
  std::vector<uint8_t> expected(sectionSize), read(sectionSize);
  ASSERT_TRUE(pe::readImageBytes(mapped.view, sectionRva, expected.data(), expected.size()));
  ASSERT_TRUE(pe::readImageBytes(narrowed.view, sectionRva, read.data(), read.size()));
  EXPECT_EQ(read, expected);
  pe::ExportTable exports;
  ASSERT_EQ(pe::readExportTable(narrowed.view, exports), pe::ReadStatus::Read);
  ASSERT_EQ(exports.names.size(), 2u);
  EXPECT_EQ(pe::exportedName(exports, exports.names[1]), "Beta");
  ASSERT_NE(pe::forwarderOf(exports, 1), nullptr);
  EXPECT_EQ(*pe::forwarderOf(exports, 1), "other.Gamma");
  platform::unmapImage(narrowed);
  platform::unmapImage(mapped);
}

}  // namespace
