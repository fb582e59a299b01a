#include "pe/headers.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  pe::collectImportNames(view, names);
  EXPECT_EQ(names, pe::ImportNameList{"split.dll"});
}

}  // namespace
