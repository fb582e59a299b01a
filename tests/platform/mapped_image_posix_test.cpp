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

// The file with its sections' bytes moved a few blocks further, so that
// mapping it (which reads the headers' block) reads none of them.
std::vector<uint8_t> sectionsPastTheFirstBlocks(std::vector<uint8_t> bytes) {
  constexpr uint32_t kShift = 2 * pe::kFileBlockSize;
  const uint16_t count = static_cast<uint16_t>(bytes[pe_builder::kFileHeaderAt + 2] | bytes[pe_builder::kFileHeaderAt + 3] << 8);
  uint32_t first = UINT32_MAX;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t header = pe_builder::sectionHeaderAt(bytes, i);
    const uint32_t raw = pe_builder::get32(bytes, header + 20);
    if (raw == 0) continue;
    first = std::min(first, raw);
    pe_builder::put32(bytes, header + 20, raw + kShift);
  }
  bytes.insert(bytes.begin() + first, kShift, 0);
  return bytes;
}

// Another process cuts a module short under its view. What the view read
// before stays as it was read; what it had not read reads as the file then
// is, zero from its new end on, and nothing raises a signal.
TEST(MapImagePosix, AFileCutShortUnderItsViewReadsAsItThenIs) {
  const struct {
    const char* name;
    size_t sectionBytes;
    bool namesReadFirst;
  } cases[] = {{"names read before the cut", 0, true},
               {"names not read before the cut", 0, false},
               {"large section, names not read before", 1024 * 1024, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pe_builder::ImportSpec plan;
    plan.imports = {pe_builder::named("kernel32.dll")};
    pe_builder::Image built = pe_builder::importImage(plan);
    if (c.sectionBytes > built.sections[0].data.size()) built.sections[0].data.resize(c.sectionBytes);
    std::filesystem::path path = makeTestDir() / "cut.dll";
    ASSERT_TRUE(pe_builder::writeFile(path, sectionsPastTheFirstBlocks(pe_builder::buildPe(built))));
    platform::MappedImage image;
    ASSERT_TRUE(platform::mapImage(path.wstring(), image));
    pe::ImportNameList names;
    if (c.namesReadFirst) pe::collectImportNames(pe::readImage(image.view), names);
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    uint16_t machine = 0;
    EXPECT_TRUE(readMachine(pe::readImage(image.view), machine));  // the headers were read when it was mapped
    EXPECT_EQ(machine, 0x8664);
    names.clear();
    pe::collectImportNames(pe::readImage(image.view), names);
    EXPECT_EQ(names.size(), c.namesReadFirst ? 1u : 0u);
    platform::unmapImage(image);
  }
}

// A file much larger than what its directories use: the view reads the
// blocks its readers ask for, not the file, and reads the same bytes as a
// copy of the file held in memory.
TEST(MapImagePosix, AViewReadsOnlyTheBlocksItsReadersAskFor) {
  pe_builder::ModulePlan plan;
  plan.imports = {{"KERNEL32.dll", {pe_builder::byName("GetLastError", 3)}, false}};
  plan.exports = {{1, "Alpha", ""}, {2, "Beta", "other.Gamma"}};
  pe_builder::Image built = pe_builder::moduleImage(plan);
  built.sections[0].data.resize(built.sections[0].data.size() + 4 * 1024 * 1024, 0x5A);
  const std::vector<uint8_t> bytes = pe_builder::buildPe(built);
  std::filesystem::path path = makeTestDir() / "large.dll";
  ASSERT_TRUE(pe_builder::writeFile(path, bytes));
  platform::MappedImage image;
  ASSERT_TRUE(platform::mapImage(path.wstring(), image));
  ASSERT_NE(image.view.file, nullptr);
  pe::ImportNameList names;
  pe::collectImportNames(pe::readImage(image.view), names);
  pe::ExportTable exports;
  ASSERT_EQ(pe::readExportTable(pe::readImage(image.view), exports), pe::ReadStatus::Read);
  EXPECT_EQ(names, pe::ImportNameList{"KERNEL32.dll"});
  ASSERT_EQ(exports.names.size(), 2u);
  EXPECT_EQ(pe::forwarderOf(exports, 1), "other.Gamma");
  EXPECT_LE(image.view.file->blocks.size(), 8u);
  for (const pe::FileBlock& block : image.view.file->blocks) {
    const uint64_t offset = block.index * pe::kFileBlockSize;
    ASSERT_LE(offset + block.count, bytes.size());
    EXPECT_TRUE(std::equal(block.bytes.get(), block.bytes.get() + block.count, bytes.begin() + static_cast<std::ptrdiff_t>(offset)));
  }
  platform::unmapImage(image);
}

}  // namespace
