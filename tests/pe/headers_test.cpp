#include "pe/headers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "pe/imports.h"
#include "tests/support/pe_builder.h"

namespace {

// The file read as a view with RVA = file offset: enough for the headers.
pe::ImageView fileView(const std::vector<uint8_t>& file) {
  return pe::contiguousView(file.data(), static_cast<uint32_t>(file.size()));
}

// Every named field against what the builder wrote, for both optional-header
// forms, whose fields after the first few lie at different offsets.
TEST(PeHeaders, ParsesTheNamedFieldsOfBothForms) {
  for (bool plus : {true, false}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    pe_builder::ImportSpec plan;
    plan.machine = plus ? 0x8664 : 0x014C;
    plan.pe32plus = plus;
    plan.imports = {pe_builder::named("a.dll")};
    pe_builder::Image image = pe_builder::importImage(plan);
    image.sections.push_back({".data", std::vector<uint8_t>(16, 1), 0x3000, 0xC0000040});
    image.directoryRva[pe::kExportDirectory] = 0x1234;
    image.directorySize[pe::kExportDirectory] = 0x56;
    std::vector<uint8_t> file = pe_builder::buildPe(image);

    pe::Headers h;
    ASSERT_TRUE(pe::parseHeaders(fileView(file), h));
    EXPECT_EQ(h.peOffset, pe_builder::kPeOffset);
    EXPECT_EQ(h.machine, plan.machine);
    EXPECT_EQ(h.sectionCount, 2);
    EXPECT_EQ(h.magic, plus ? pe::kPe32PlusMagic : pe::kPe32Magic);
    EXPECT_EQ(h.imageBase, plus ? 0x180000000ull : 0x10000000ull);
    EXPECT_EQ(h.sectionAlignment, pe_builder::kSectionAlignment);
    EXPECT_EQ(h.fileAlignment, pe_builder::kFileAlignment);
    EXPECT_EQ(h.imageSize, pe_builder::get32(file, pe_builder::kImageSizeAt));
    EXPECT_EQ(h.dataDirectoryCount, 16u);

    pe::DataDirectory exports;
    ASSERT_TRUE(pe::findDataDirectory(fileView(file), h, pe::kExportDirectory, exports));
    EXPECT_EQ(exports.rva, 0x1234u);
    EXPECT_EQ(exports.size, 0x56u);
    pe::DataDirectory none;
    EXPECT_FALSE(pe::findDataDirectory(fileView(file), h, pe::kDelayImportDirectory, none));

    pe::SectionHeader data;
    ASSERT_TRUE(pe::readSectionHeader(fileView(file), h, 1, data));
    EXPECT_EQ(std::string(data.name.data(), 5), ".data");
    EXPECT_EQ(data.virtualSize, 0x3000u);
    EXPECT_EQ(data.rva, pe_builder::sectionRva(image, 1));
    EXPECT_EQ(data.characteristics, 0xC0000040u);
    EXPECT_FALSE(pe::readSectionHeader(fileView(file), h, 2, data));
  }
}

// Headers whose optional header is not PE32 or PE32+ still give the file
// header, but no directory.
TEST(PeHeaders, AnUnknownOptionalHeaderGivesTheFileHeaderOnly) {
  std::vector<uint8_t> file = pe_builder::buildPe(pe_builder::importImage({}));
  pe_builder::put16(file, pe_builder::kOptionalHeaderAt, 0x0107);
  pe::Headers h;
  ASSERT_TRUE(pe::parseHeaders(fileView(file), h));
  EXPECT_EQ(h.machine, 0x8664);
  EXPECT_EQ(h.magic, 0);
  pe::DataDirectory imports;
  EXPECT_FALSE(pe::findDataDirectory(fileView(file), h, pe::kImportDirectory, imports));
}

// A record cut by the view's end is not read, except where its last fields
// can be done without: the optional header's fixed part gives its fields,
// but no data directory then.
TEST(PeHeaders, AnOptionalHeaderCutAfterItsFixedPartGivesNoDirectories) {
  const std::vector<uint8_t> file = pe_builder::buildPe(pe_builder::importImage({}));
  const size_t fixedEnd = pe_builder::kOptionalHeaderAt + pe::kOptionalHeaderFixedPart;
  for (size_t size : {fixedEnd - 1, fixedEnd, pe_builder::kOptionalHeaderAt + sizeof(pe::OptionalHeader64Record) - 1}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    pe::Headers h;
    ASSERT_TRUE(pe::parseHeaders(fileView(cut), h));
    EXPECT_EQ(h.machine, 0x8664);
    EXPECT_EQ(h.magic, size < fixedEnd ? 0 : pe::kPe32PlusMagic);
    EXPECT_EQ(h.imageSize, size < fixedEnd ? 0 : pe_builder::get32(file, pe_builder::kImageSizeAt));
    EXPECT_EQ(h.dataDirectoryCount, 0u);
  }
}

// Each directory ends at its zero name field. The first that runs out of the
// view before one is told, and the other is still walked; a descriptor cut
// after its name field still names its module.
TEST(PeImports, TellsWhichDirectoryRunsOutOfTheView) {
  using pe_builder::named;
  using Status = pe::ReadStatus;
  const uint32_t directories = pe_builder::kOptionalHeaderAt + sizeof(pe::OptionalHeader64Record);
  auto directoryAt = [&](uint32_t index) { return directories + index * uint32_t{sizeof(pe::DataDirectoryRecord)}; };
  // Moves directory `index` to `fromEnd` bytes before the image's end, its
  // first descriptor's name field (when it reaches there) naming `a.dll`.
  auto moveToEnd = [&](uint32_t index, uint32_t fromEnd, size_t nameField) {
    return [=](std::vector<uint8_t>& b) {
      const uint32_t old = pe_builder::get32(b, directoryAt(index));
      const uint32_t name = pe_builder::get32(b, old + static_cast<uint32_t>(nameField));
      const auto end = static_cast<uint32_t>(b.size());
      pe_builder::put32(b, directoryAt(index), end - fromEnd);
      if (end - fromEnd + nameField + 4 <= end) pe_builder::put32(b, end - fromEnd + static_cast<uint32_t>(nameField), name);
    };
  };
  const size_t ordinaryName = offsetof(pe::ImportDescriptorRecord, nameRva);
  const size_t delayedName = offsetof(pe::DelayImportDescriptorRecord, nameRva);
  struct {
    const char* what;
    std::vector<pe_builder::NameField> imports, delayImports;
    std::function<void(std::vector<uint8_t>&)> change;
    Status status;
    pe::ImportNameList names;
  } cases[] = {
      {"both read", {named("a.dll")}, {named("d.dll")}, nullptr, Status::Read, {"a.dll", "d.dll"}},
      {"neither there", {}, {}, nullptr, Status::Absent, {}},
      {"an unterminated name", {named("a.dll"), pe_builder::unterminated("b.dll"), named("c.dll")}, {named("d.dll")},
       nullptr, Status::ImportDirectory, {"a.dll", "d.dll"}},
      {"a name field past the image", {pe_builder::rawField(0x7FFFFFF0)}, {named("d.dll")}, nullptr,
       Status::ImportDirectory, {"d.dll"}},
      {"an unterminated delay-load name", {named("a.dll")}, {pe_builder::unterminated("d.dll")}, nullptr,
       Status::DelayImportDirectory, {"a.dll"}},
      {"a descriptor table running off the view", {named("a.dll")}, {named("d.dll")},
       moveToEnd(pe::kImportDirectory, static_cast<uint32_t>(ordinaryName + 3), ordinaryName),
       Status::ImportDirectory, {"d.dll"}},
      {"a table cut after its name field", {named("a.dll")}, {named("d.dll")},
       moveToEnd(pe::kImportDirectory, static_cast<uint32_t>(ordinaryName + 4), ordinaryName), Status::ImportDirectory,
       {"a.dll", "d.dll"}},
      {"a delay-load table running off the view", {named("a.dll")}, {named("d.dll")},
       moveToEnd(pe::kDelayImportDirectory, static_cast<uint32_t>(delayedName + 3), delayedName),
       Status::DelayImportDirectory, {"a.dll"}},
      {"a delay-load table cut after its name field", {named("a.dll")}, {named("d.dll")},
       moveToEnd(pe::kDelayImportDirectory, static_cast<uint32_t>(delayedName + 4), delayedName),
       Status::DelayImportDirectory, {"a.dll", "d.dll"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pe_builder::ImportSpec plan;
    plan.imports = c.imports;
    plan.delayImports = c.delayImports;
    std::vector<uint8_t> image = pe_builder::loadedLayout(pe_builder::buildPe(pe_builder::importImage(plan)));
    if (c.change) c.change(image);
    pe::ImportNameList names;
    const Status status = pe::collectImportNames(pe::readImage(fileView(image)), names);
    EXPECT_EQ(status, c.status) << pe::readStatusName(status);
    EXPECT_EQ(names, c.names);
  }
  std::vector<uint8_t> text(0x400, 'a');
  pe::ImportNameList names;
  EXPECT_EQ(pe::collectImportNames(pe::readImage(fileView(text)), names), Status::Headers);
}

// A name that runs from one region into the next is read whole, as the
// loader would see it in the laid-out image.
TEST(PeImports, ANameAcrossTwoRegionsIsReadWhole) {
  pe_builder::ImportSpec plan;
  plan.imports = {pe_builder::named("split.dll")};
  pe_builder::Image image = pe_builder::importImage(plan);
  std::vector<uint8_t> file = pe_builder::buildPe(image);
  pe::Headers h;
  ASSERT_TRUE(pe::parseHeaders(fileView(file), h));
  pe::SectionHeader section;
  ASSERT_TRUE(pe::readSectionHeader(fileView(file), h, 0, section));
  const uint8_t* data = file.data() + section.rawOffset;
  const std::vector<uint8_t>& raw = image.sections[0].data;
  const std::string wanted = "split.dll";
  auto found = std::search(raw.begin(), raw.end(), wanted.begin(), wanted.end());
  ASSERT_NE(found, raw.end());
  const auto cut = static_cast<uint32_t>(found - raw.begin()) + 3;  // inside the name

  pe::ImageView view = fileView(file);
  view.regions = {{0, h.headersSize, file.data(), h.headersSize},
                  {section.rva, cut, data, cut},
                  {section.rva + cut, section.rawSize - cut, data + cut, section.rawSize - cut}};
  pe::ImportNameList names;
  pe::collectImportNames(pe::readImage(view), names);
  EXPECT_EQ(names, pe::ImportNameList{"split.dll"});
}

}  // namespace
