/*
 * Checks the export-table reader on images made by the test builder: lookup by name and hint, by
 * ordinal, forwarder texts and the functions they name, names placed anywhere, directories that
 * leave the image, and a cost limit on names. Each test builds an image and turns it into its
 * loaded layout, so an RVA is an index into the vector. It then reads the headers with readImage
 * and the table with readExportTable, and queries the filled table. Tests that damage the image
 * find fields through the directory's RVA and offsetof on ExportDirectoryRecord, then overwrite
 * them with put32 in a fresh copy, so each case starts from the unchanged image.
 */
#include "pe/exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "tests/support/pe_builder.h"

namespace {

// Ordinals 5 to 9: Alpha at 5, an unnamed function at 6, a gap at 7, a
// forwarder at 8, Zeta at 9.
std::vector<uint8_t> exportingImage(pe_builder::Image* built = nullptr) {
  pe_builder::ModulePlan plan;
  plan.ordinalBase = 5;
  plan.exports = {{5, "Alpha", ""}, {6, "", ""}, {8, "Gamma", "other.Delta"}, {9, "Zeta", ""}};
  pe_builder::Image image = pe_builder::moduleImage(plan);
  // The builder's description of the image, before it is written out, goes to the caller so it can
  // look up where the export directory was placed and how long it is.
  if (built) *built = image;
  return pe_builder::loadedLayout(pe_builder::buildPe(image));
}

// The whole vector is one region, so an RVA equals the vector index, which matches the loaded
// layout made by exportingImage.
pe::ImageView viewOf(const std::vector<uint8_t>& image) {
  return pe::contiguousView(image.data(), static_cast<uint32_t>(image.size()));
}

TEST(ExportTable, FindsNamesOrdinalsAndForwarders) {
  std::vector<uint8_t> image = exportingImage();
  pe::ExportTable table;
  ASSERT_EQ(pe::readExportTable(pe::readImage(viewOf(image)), table), pe::ReadStatus::Read);
  EXPECT_EQ(table.ordinalBase, 5u);
  // There is one slot for each ordinal from 5 to 9, the gap at 7 included, so a slot index is the
  // ordinal minus the base: Gamma at 8 is slot 3 and Zeta at 9 is slot 4.
  EXPECT_EQ(table.slots.size(), 5u);

  // Three names exist, Alpha, Gamma and Zeta, at name indexes 0 to 2. Hints 2 and 0xFFFF point
  // elsewhere or past them, and Alpha is still found. The index given back is the slot, not the
  // name's place, so Gamma comes back as 3. Matching is case-sensitive.
  struct {
    const char* name;
    uint16_t hint;
    bool found;
    uint32_t index;
  } names[] = {{"Alpha", 0, true, 0},   {"Alpha", 2, true, 0},  {"Alpha", 0xFFFF, true, 0},
               {"Gamma", 1, true, 3},   {"Zeta", 0, true, 4},   {"alpha", 0, false, 0},
               {"Beta", 0, false, 0},   {"", 0, false, 0},      {"Zeta2", 2, false, 0}};
  for (const auto& c : names) {
    // Preset to a value no case expects, so a found name that leaves index unwritten fails the
    // check.
    uint32_t index = 99;
    EXPECT_EQ(pe::findExportedName(table, c.name, c.hint, index), c.found) << c.name << " hint " << c.hint;
    if (c.found) {
      EXPECT_EQ(index, c.index) << c.name;
    }
  }
  // Ordinals below the base, the unaddressed 7, one past the last ordinal and far past it are all
  // refused.
  for (uint32_t ordinal : {0u, 4u, 7u, 10u, 0xFFFFu}) {
    uint32_t index = 0;
    EXPECT_FALSE(pe::findExportedOrdinal(table, ordinal, index)) << ordinal;
  }
  for (uint32_t ordinal : {5u, 6u, 8u, 9u}) {
    uint32_t index = 0;
    EXPECT_TRUE(pe::findExportedOrdinal(table, ordinal, index)) << ordinal;
    EXPECT_EQ(index, ordinal - 5);
  }
  // forwarderOf takes a slot index: slot 3 holds Gamma's text, and slot 0, Alpha, has none.
  EXPECT_EQ(pe::forwarderOf(table, 3), "other.Delta");
  EXPECT_EQ(pe::forwarderOf(table, 0), std::nullopt);
}

// A forwarder is followed to the function its text names, as the loader
// parses it: the module up to the last dot, ".dll" added when it has no
// extension, then a name or "#" and a decimal ordinal.
TEST(ExportTable, ParsesForwardersAndFindsTheirFunctions) {
  // Ordinal text must be all digits and fit 16 bits: 65535 passes, while 65536 and 123456 do not.
  // An empty module, function or ordinal is refused, as is text with no dot.
  struct {
    const char* text;
    bool parsed;
    const char* module;
    const char* name;  // null: by ordinal
    uint16_t ordinal;
  } cases[] = {{"other.Delta", true, "other.dll", "Delta", 0},
               {"api-ms-win-core-x-l1-1-0.Sleep", true, "api-ms-win-core-x-l1-1-0.dll", "Sleep", 0},
               {"my.lib.dll.Func", true, "my.lib.dll", "Func", 0},
               {"NTDLL.#12", true, "NTDLL.dll", nullptr, 12},
               {"x.#65535", true, "x.dll", nullptr, 65535},
               {"x.#65536", false, "", nullptr, 0},
               {"x.#0123456", false, "", nullptr, 0},
               {"x.#12a", false, "", nullptr, 0},
               {"x.#", false, "", nullptr, 0},
               {"x.", false, "", nullptr, 0},
               {".Func", false, "", nullptr, 0},
               {"NoDot", false, "", nullptr, 0}};
  // The module keeps every dot but the last, so "my.lib.dll.Func" gives "my.lib.dll", and since it
  // already has an extension nothing is added.
  for (const auto& c : cases) {
    const std::string text = c.text;
    pe::ForwardTarget target;
    ASSERT_EQ(pe::parseForwarder(text, target), c.parsed) << c.text;
    if (!c.parsed) continue;
    EXPECT_EQ(target.module, c.module) << c.text;
    EXPECT_EQ(target.function.byOrdinal, c.name == nullptr) << c.text;
    if (c.name != nullptr) {
      EXPECT_EQ(target.name, c.name) << c.text;
    } else {
      EXPECT_EQ(target.function.ordinal, c.ordinal) << c.text;
    }
  }

  // Ordinals 5 to 9, 7 a gap: a function is found only where an address is.
  std::vector<uint8_t> image = exportingImage();
  pe::ExportTable table;
  ASSERT_EQ(pe::readExportTable(pe::readImage(viewOf(image)), table), pe::ReadStatus::Read);
  pe::ImportedFunction byOrdinal;
  byOrdinal.byOrdinal = true;
  // Ordinal 8 is left out as it is the forwarder. Ordinal 7 has no address and 10 lies past the
  // last slot, so only those two fail.
  for (uint16_t ordinal : {uint16_t{5}, uint16_t{6}, uint16_t{7}, uint16_t{9}, uint16_t{10}}) {
    byOrdinal.ordinal = ordinal;
    uint32_t index = 99;
    EXPECT_EQ(pe::findExportedFunction(table, byOrdinal, {}, index), ordinal != 7 && ordinal != 10) << ordinal;
  }
  uint32_t index = 99;
  // A default ImportedFunction is looked up by the name passed. Delta is only the forwarder's
  // target in another module, so this table does not export it.
  EXPECT_TRUE(pe::findExportedFunction(table, pe::ImportedFunction{}, "Gamma", index));
  EXPECT_EQ(index, 3u);
  EXPECT_FALSE(pe::findExportedFunction(table, pe::ImportedFunction{}, "Delta", index));
}

// Names need not lie one after another: a name placed far from the others,
// or within another's text, is read where it lies.
TEST(ExportTable, ReadsNamesWhereverTheyLie) {
  pe_builder::Image built;
  const std::vector<uint8_t> image = exportingImage(&built);
  const uint32_t directory = built.directoryRva[pe_builder::kExportDirectory];
  // The name table holds one four-byte RVA per name, so names + 8 is the third entry, Zeta's.
  const uint32_t names = pe_builder::get32(image, directory + offsetof(pe::ExportDirectoryRecord, nameTableRva));
  const uint32_t alpha = pe_builder::get32(image, names);
  // Eight bytes before the end leaves room for "Zeta" and its terminating zero, which the
  // five-byte copy_n below writes.
  const auto far = static_cast<uint32_t>(image.size() - 8);
  struct {
    const char* what;
    uint32_t zetaAt;  // where the third name's entry points
    const char* zeta;
  } cases[] = {{"as built", pe_builder::get32(image, names + 8), "Zeta"},
               {"far from the others", far, "Zeta"},
               {"within another", alpha + 2, "pha"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> changed = image;
    if (c.zetaAt == far) std::copy_n("Zeta", 5, changed.begin() + far);
    pe_builder::put32(changed, names + 8, c.zetaAt);
    pe::ExportTable table;
    ASSERT_EQ(pe::readExportTable(pe::readImage(viewOf(changed)), table), pe::ReadStatus::Read);
    ASSERT_EQ(table.names.size(), 3u);
    EXPECT_EQ(pe::exportedName(table, table.names[0]), "Alpha");
    EXPECT_EQ(pe::exportedName(table, table.names[1]), "Gamma");
    EXPECT_EQ(pe::exportedName(table, table.names[2]), c.zeta);
    uint32_t index = 99;
    EXPECT_TRUE(pe::findExportedName(table, c.zeta, 0, index));
    // The ordinal table still maps the third name to slot 4, whatever text the name now has.
    EXPECT_EQ(index, 4u);
  }
}

// A directory whose counts, tables or texts leave the image reads as no
// exports, told apart from an image without exports by what failed, and a
// view cut anywhere is never read past.
TEST(ExportTable, RefusesDirectoriesThatLeaveTheImage) {
  pe_builder::Image built;
  const std::vector<uint8_t> image = exportingImage(&built);
  const uint32_t directory = built.directoryRva[pe_builder::kExportDirectory];
  const uint32_t names = pe_builder::get32(image, directory + offsetof(pe::ExportDirectoryRecord, nameTableRva));
  const uint32_t addresses = pe_builder::get32(image, directory + offsetof(pe::ExportDirectoryRecord, addressTableRva));
  const auto size = static_cast<uint32_t>(image.size());
  // The data directories follow the 64-bit optional header record, and exports are entry 0. So
  // exportEntry is the export directory's RVA field, and exportEntry + 4 is its size.
  const uint32_t exportEntry = pe_builder::kOptionalHeaderAt + sizeof(pe::OptionalHeader64Record);
  auto field = [&](size_t offset) { return directory + static_cast<uint32_t>(offset); };
  // Each case writes 32-bit values and names the ReadStatus that tells which part failed. A name
  // count of 0x40000000 four-byte entries spans 0x100000000 bytes, more than a 32-bit RVA reaches.
  // A name entry equal to the image size points one past its last byte. Zeroing the bytes at
  // kPeOffset removes the PE signature, so even the headers fail.
  struct {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> puts;  // at, value
    pe::ReadStatus status;
  } cases[] = {
      {"a huge function count", {{field(offsetof(pe::ExportDirectoryRecord, functionCount)), 0xFFFFFFFF}},
       pe::ReadStatus::ExportAddressTable},
      {"a huge name count", {{field(offsetof(pe::ExportDirectoryRecord, nameCount)), 0x40000000}},
       pe::ReadStatus::ExportNameTable},
      {"an address table past the image", {{field(offsetof(pe::ExportDirectoryRecord, addressTableRva)), 0x7FFFFFF0}},
       pe::ReadStatus::ExportAddressTable},
      {"a name table past the image", {{field(offsetof(pe::ExportDirectoryRecord, nameTableRva)), 0xFFFFFFF0}},
       pe::ReadStatus::ExportNameTable},
      {"an ordinal table past the image", {{field(offsetof(pe::ExportDirectoryRecord, ordinalTableRva)), 0x10000}},
       pe::ReadStatus::ExportOrdinalTable},
      {"the directory cut by the image's end", {{exportEntry, size - 8}}, pe::ReadStatus::ExportDirectory},
      {"a name past the image", {{names, size}}, pe::ReadStatus::ExportNames},
      // The directory's extent reaches past the image, so an address past it
      // is a forwarder whose text is not there.
      {"a forwarder text past the image", {{exportEntry + 4, 0x7FFFFFFF}, {addresses, size}},
       pe::ReadStatus::ExportNames},
      {"no export directory", {{exportEntry, 0}}, pe::ReadStatus::Absent},
      {"no PE signature", {{pe_builder::kPeOffset, 0}}, pe::ReadStatus::Headers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> changed = image;
    for (const auto& [at, value] : c.puts) pe_builder::put32(changed, at, value);
    pe::ExportTable table;
    const pe::ReadStatus status = pe::readExportTable(pe::readImage(viewOf(changed)), table);
    EXPECT_EQ(status, c.status) << pe::readStatusName(status);
    // Whatever failed, the table is left with no slots, names or forwarders, rather than a part of
    // them.
    EXPECT_TRUE(table.slots.empty() && table.names.empty() && table.forwarders.empty());
  }
  pe::ExportTable table;
  // The view is cut at each byte within the directory's extent. The headers still parse, so every
  // cut must fail with an export status and never read as whole or as having no exports. The table
  // is reused without reset across these reads.
  for (uint32_t cut = directory; cut < directory + built.directorySize[pe_builder::kExportDirectory]; ++cut) {
    std::vector<uint8_t> bytes(image.begin(), image.begin() + cut);
    const pe::ReadStatus status = pe::readExportTable(pe::readImage(viewOf(bytes)), table);
    EXPECT_TRUE(status != pe::ReadStatus::Read && status != pe::ReadStatus::Absent && status != pe::ReadStatus::Headers)
        << cut << ": " << pe::readStatusName(status);
  }
  pe_builder::ModulePlan none;
  // An image planned with no exports reads as Absent, even into a table left over from the failed
  // reads above.
  const std::vector<uint8_t> noExports = pe_builder::loadedLayout(pe_builder::buildPe(pe_builder::moduleImage(none)));
  EXPECT_EQ(pe::readExportTable(pe::readImage(viewOf(noExports)), table), pe::ReadStatus::Absent);
}

// Every name entry pointed at one long name: refused as unreadable once the
// copies pass the name budget, instead of costing entries times length.
TEST(ExportTable, NamesSharingOneLongStringAreRefused) {
  pe_builder::ModulePlan plan;
  // One name of 100001 characters and 1998 short ones, 1999 names in all.
  plan.exports.push_back({1, "A" + std::string(100000, 'L'), ""});
  for (uint32_t i = 2; i < 2000; ++i) plan.exports.push_back({i, "f" + std::to_string(i), ""});
  pe_builder::Image built = pe_builder::moduleImage(plan);
  std::vector<uint8_t> image = pe_builder::loadedLayout(pe_builder::buildPe(built));
  pe::ExportTable table;
  ASSERT_EQ(pe::readExportTable(pe::readImage(viewOf(image)), table), pe::ReadStatus::Read);  // as built: each name once

  const uint32_t directory = built.directoryRva[pe_builder::kExportDirectory];
  const uint32_t nameTable = pe_builder::get32(image, directory + offsetof(pe::ExportDirectoryRecord, nameTableRva));
  const uint32_t longName = pe_builder::get32(image, nameTable);
  // Pointing every later entry at the long name would cost about 1999 × 100001 bytes of copies,
  // nearly 200 million.
  for (uint32_t i = 1; i < pe_builder::get32(image, directory + offsetof(pe::ExportDirectoryRecord, nameCount)); ++i) {
    pe_builder::put32(image, nameTable + 4 * i, longName);
  }
  EXPECT_EQ(pe::readExportTable(pe::readImage(viewOf(image)), table), pe::ReadStatus::ExportNames);
  EXPECT_TRUE(table.names.empty());
}

}  // namespace
