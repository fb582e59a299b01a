#include "image/import_names.h"

#include <gtest/gtest.h>

#include "image/machine.h"
#include "pe/ascii_fold.h"
#include "pe/image_view.h"
#include "pe/imports.h"
#include "tests/support/pe_builder.h"

namespace {

TEST(MachineName, NamesKnownMachinesAndFormatsOthersWithFourDigits) {
  struct {
    uint16_t machine;
    const wchar_t* name;
  } cases[] = {{0x014C, L"x86"},    {0x8664, L"x64"},    {0xAA64, L"ARM64"},  {0x01C4, L"0x01C4"},
               {0x0200, L"0x0200"}, {0x0000, L"0x0000"}, {0xFFFF, L"0xFFFF"}, {0x000A, L"0x000A"}};
  for (const auto& c : cases) EXPECT_EQ(machineName(c.machine), c.name) << c.machine;
}

// The readers over views of raw bytes: whatever the bytes, nothing outside
// the view is read (the sanitizers would see it) and a failed check leaves
// the machine alone.
TEST(ReadMachine, FailsOnHeadersThatLeaveTheView) {
  std::vector<uint8_t> image = pe_builder::buildPe(pe_builder::importImage({}));
  auto withPeOffset = [&](uint32_t offset, size_t size) {
    std::vector<uint8_t> b(image.begin(), image.begin() + static_cast<long>(size));
    pe_builder::put32(b, 0x3C, offset);
    return b;
  };
  struct {
    const char* label;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"MZ only", {'M', 'Z'}},
      {"PE offset field cut", std::vector<uint8_t>(image.begin(), image.begin() + 0x3E)},
      {"negative PE offset", withPeOffset(0xFFFFFFFC, 0x200)},
      {"PE offset at the end", withPeOffset(0x1FE, 0x200)},
      {"machine field cut", withPeOffset(pe_builder::kPeOffset, pe_builder::kPeOffset + 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A copy on the heap of exactly the view's size, so a stray read is seen.
    std::vector<uint8_t> exact(c.bytes);
    pe::ImageView view = pe::contiguousView(exact.data(), static_cast<uint32_t>(exact.size()));
    if (exact.empty()) view.base = reinterpret_cast<const uint8_t*>("");
    uint16_t machine = 0x1234;
    EXPECT_FALSE(readMachine(pe::readImage(view), machine));
    EXPECT_EQ(machine, 0x1234);
    pe::ImportNameList names;
    pe::collectImportNames(pe::readImage(view), names);
    EXPECT_TRUE(names.empty());
  }
  uint16_t machine = 7;
  EXPECT_FALSE(readMachine(pe::readImage(pe::ImageView{}), machine));
  EXPECT_EQ(machine, 7);
}

TEST(ReadMachine, ReadsTheMachineFieldWithAnOddPeOffset) {
  std::vector<uint8_t> b(0x80, 0);
  b[0] = 'M', b[1] = 'Z', b[0x3C] = 0x43;
  b[0x43] = 'P', b[0x44] = 'E', b[0x47] = 0x64, b[0x48] = 0xAA;
  pe::ImageView view = pe::contiguousView(b.data(), static_cast<uint32_t>(b.size()));
  uint16_t machine = 0;
  EXPECT_TRUE(readMachine(pe::readImage(view), machine));
  EXPECT_EQ(machine, kMachineArm64);
}

// A built image as laid out: headers, and its one section at its RVA.
pe::ImageView laidOut(const std::vector<uint8_t>& b) {
  pe::ImageView view = pe::contiguousView(b.data(), static_cast<uint32_t>(b.size()));
  pe::Headers headers;
  pe::SectionHeader section;
  if (!pe::parseHeaders(view, headers) || !pe::readSectionHeader(view, headers, 0, section)) return {};
  view.regions = {{0, headers.headersSize, b.data(), headers.headersSize},
                  {section.rva, section.rawSize, b.data() + section.rawOffset, section.rawSize}};
  return view;
}

TEST(CollectImportNames, AppendsToWhatTheListHolds) {
  pe_builder::ImportSpec plan;
  plan.imports = {pe_builder::named("a.dll")};
  std::vector<uint8_t> b = pe_builder::buildPe(pe_builder::importImage(plan));
  // The file's own layout, read as a view, puts the first section at its
  // file offset; a view of the headers alone must give nothing.
  pe::ImageView headers = pe::contiguousView(b.data(), 0x200);
  pe::ImportNameList names{"kept"};
  pe::collectImportNames(pe::readImage(headers), names);
  EXPECT_EQ(names, pe::ImportNameList{"kept"});
}

// Names that no path could hold are cut when read, so a name as long as the
// image costs what a short one does; repeats are folded on the cut text.
TEST(CollectImportNames, CutsNamesLongerThanAPathCanHoldAndKeepsEachOnce) {
  const std::string longest(pe::kMaxModuleNameLength, 'a');
  const std::string longer = longest + "b.dll";
  pe_builder::ImportSpec plan;
  plan.imports = {pe_builder::named(longest), pe_builder::named(longer),
                  pe_builder::named(longest + "B"), pe_builder::named("X.dll"),
                  pe_builder::named("x.DLL")};
  plan.delayImports = {pe_builder::named("x.dll"), pe_builder::unterminated(longest + "tail")};
  std::vector<uint8_t> b = pe_builder::buildPe(pe_builder::importImage(plan));
  pe::ImportNameList names;
  size_t firstDelayLoad = 0;
  pe::collectImportNames(pe::readImage(laidOut(b)), names, &firstDelayLoad);
  EXPECT_EQ(names, (pe::ImportNameList{longest, longest + "...", "X.dll"}));
  EXPECT_EQ(firstDelayLoad, 3u);  // each delay-load name is an ordinary one too
}

// A name the delay-load directory alone gives comes after every ordinary
// one, whatever the order of the directories' names.
TEST(CollectImportNames, TellsWhereTheNamesOnlyDelayLoadGivesBegin) {
  pe_builder::ImportSpec plan;
  plan.imports = {pe_builder::named("a.dll"), pe_builder::named("B.dll")};
  plan.delayImports = {pe_builder::named("c.dll"), pe_builder::named("b.DLL"), pe_builder::named("d.dll")};
  std::vector<uint8_t> b = pe_builder::buildPe(pe_builder::importImage(plan));
  pe::ImportNameList names{"kept"};
  size_t firstDelayLoad = 0;
  pe::collectImportNames(pe::readImage(laidOut(b)), names, &firstDelayLoad);
  EXPECT_EQ(names, (pe::ImportNameList{"kept", "a.dll", "B.dll", "c.dll", "d.dll"}));
  EXPECT_EQ(firstDelayLoad, 3u);
  plan.delayImports.clear();
  b = pe_builder::buildPe(pe_builder::importImage(plan));
  names.clear();
  pe::collectImportNames(pe::readImage(laidOut(b)), names, &firstDelayLoad);
  EXPECT_EQ(firstDelayLoad, 2u);
}

TEST(AsciiLower, FoldsOnlyAToZ) {
  EXPECT_EQ(pe::asciiLower("API-MS-Win-Core-Synch-L1-2-0.dll"), "api-ms-win-core-synch-l1-2-0.dll");
  EXPECT_EQ(pe::asciiLower("@[`{AZaz09"), "@[`{azaz09");
  EXPECT_EQ(pe::asciiLower("\xC3\x89T\xC3\xA9.DLL"), "\xC3\x89t\xC3\xA9.dll");  // ÉTé.DLL
  EXPECT_EQ(pe::asciiLower(std::string("A\0B", 3)), std::string("a\0b", 3));
  EXPECT_EQ(pe::asciiLower(""), "");
}

TEST(IsApiSetName, NeedsAFullPrefixAtTheStart) {
  struct {
    const char* name;
    bool apiSet;
  } cases[] = {
      {"api-ms-win-core-synch-l1-2-0.dll", true},
      {"ext-ms-win-ntuser-window-l1-1-0.dll", true},
      {"api-ms-win-", true},
      {"api-ms-win", false},
      {"api-ms-winx-core.dll", false},
      {"ext-ms-win", false},
      {"API-MS-WIN-core.dll", false},  // callers fold first
      {"xapi-ms-win-core.dll", false},
      {"kernel32.dll", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isApiSetName(c.name), c.apiSet) << c.name;
}

}  // namespace
