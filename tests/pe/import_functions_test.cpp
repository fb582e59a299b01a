#include "pe/import_functions.h"

#include <gtest/gtest.h>

#include "tests/support/pe_builder.h"

namespace {

using pe_builder::byName;
using pe_builder::byOrdinal;

struct ReadFunction {
  std::string module;
  std::string function;  // "#N" for an ordinal
  uint16_t hint = 0;
  bool operator==(const ReadFunction&) const = default;
};

// Every function of both directories, read the way the export check reads them.
std::vector<ReadFunction> readAll(const std::vector<uint8_t>& image, uint32_t viewSize) {
  pe::ImageView view = pe::contiguousView(image.data(), viewSize);
  const pe::Image parsed = pe::readImage(view);
  std::vector<ReadFunction> read;
  if (parsed.status != pe::ReadStatus::Read) return read;
  pe::forEachImportDescriptor(parsed, [&](const pe::WalkedDescriptor& walked) {
    std::vector<pe::ImportedFunction> functions;
    std::string nameText;
    pe::FunctionReadBudget budget = pe::functionReadBudget(view);
    pe::readImportedFunctions(parsed, walked.table, walked.descriptor, functions, nameText, budget);
    for (const pe::ImportedFunction& f : functions) {
      read.push_back({walked.name, f.byOrdinal ? "#" + std::to_string(f.ordinal) : std::string(pe::importedName(nameText, f)),
                      f.hint});
    }
  });
  return read;
}

pe_builder::ModulePlan importingPlan(bool pe32plus) {
  pe_builder::ModulePlan plan;
  plan.pe32plus = pe32plus;
  plan.machine = pe32plus ? 0x8664 : 0x014C;
  plan.imports = {{"one.dll", {byName("Alpha", 3), byOrdinal(7), byOrdinal(0xFFFF)}, false},
                  {"two.dll", {byName("Beta", 0)}, true}};
  return plan;
}

const std::vector<ReadFunction> kImported = {
    {"one.dll", "Alpha", 3}, {"one.dll", "#7", 0}, {"one.dll", "#65535", 0}, {"two.dll", "Beta", 0}};

TEST(ImportedFunctions, ReadsNamesHintsAndOrdinalsOfBothFormats) {
  for (bool pe32plus : {true, false}) {
    SCOPED_TRACE(pe32plus ? "PE32+" : "PE32");
    std::vector<uint8_t> image =
        pe_builder::loadedLayout(pe_builder::buildPe(pe_builder::moduleImage(importingPlan(pe32plus))));
    EXPECT_EQ(readAll(image, static_cast<uint32_t>(image.size())), kImported);
  }
}

// Older linkers wrote delay-load descriptors with virtual addresses and no
// RVA attribute. Their function tables are taken back to RVAs; the name field
// is read as an RVA, as the walk reads every descriptor's, so a virtual
// address there ends the directory for every reader alike.
TEST(ImportedFunctions, TakesDelayLoadVirtualAddressesBackToRvas) {
  pe_builder::Image built = pe_builder::moduleImage(importingPlan(false));
  std::vector<uint8_t> image = pe_builder::loadedLayout(pe_builder::buildPe(built));
  const uint32_t imageBase = 0x10000000;  // the builder's PE32 DLL base
  const uint32_t descriptor = built.directoryRva[pe_builder::kDelayImportDirectory];
  pe_builder::put32(image, descriptor, 0);
  for (uint32_t field : {12u, 16u}) {
    pe_builder::put32(image, descriptor + field, pe_builder::get32(image, descriptor + field) + imageBase);
  }
  const uint32_t lookup = pe_builder::get32(image, descriptor + 16) - imageBase;
  pe_builder::put32(image, lookup, pe_builder::get32(image, lookup) + imageBase);
  EXPECT_EQ(readAll(image, static_cast<uint32_t>(image.size())), kImported);

  pe_builder::put32(image, descriptor + 4, pe_builder::get32(image, descriptor + 4) + imageBase);
  pe::ImportNameList names;
  pe::collectImportNames(pe::readImage(pe::contiguousView(image.data(), static_cast<uint32_t>(image.size()))), names);
  EXPECT_EQ(names, pe::ImportNameList{"one.dll"});
  const std::vector<ReadFunction> ordinaryOnly(kImported.begin(), kImported.end() - 1);
  EXPECT_EQ(readAll(image, static_cast<uint32_t>(image.size())), ordinaryOnly);
}

// A view cut anywhere ends the tables there: what was read before stays, and
// nothing past the view is touched (the sanitizers would see it).
TEST(ImportedFunctions, AViewCutAnywhereEndsTheTable) {
  std::vector<uint8_t> image =
      pe_builder::loadedLayout(pe_builder::buildPe(pe_builder::moduleImage(importingPlan(true))));
  for (uint32_t size = 0x1000; size < 0x1100; ++size) {
    std::vector<uint8_t> cut(image.begin(), image.begin() + size);
    std::vector<ReadFunction> read = readAll(cut, size);
    ASSERT_LE(read.size(), kImported.size());
    EXPECT_TRUE(std::equal(read.begin(), read.end(), kImported.begin())) << size;
  }
}

// Thousands of thunks naming one long string: the copies stop at the name
// budget instead of growing with thunks times length.
TEST(ImportedFunctions, ThunksSharingOneLongNameStopAtTheBudget) {
  pe_builder::ModulePlan plan;
  pe_builder::ModuleImport one{"one.dll", {byName(std::string(100000, 'L'), 0)}, false};
  for (int i = 0; i < 2000; ++i) one.functions.push_back(byName("f" + std::to_string(i), 0));
  plan.imports = {one};
  pe_builder::Image built = pe_builder::moduleImage(plan);
  std::vector<uint8_t> image = pe_builder::loadedLayout(pe_builder::buildPe(built));
  const uint32_t lookup = pe_builder::get32(image, built.directoryRva[pe_builder::kImportDirectory]);
  for (uint32_t i = 1; i <= 2000; ++i) {
    pe_builder::put32(image, lookup + 8 * i, pe_builder::get32(image, lookup));
  }
  const uint32_t size = static_cast<uint32_t>(image.size());
  std::vector<ReadFunction> read = readAll(image, size);
  ASSERT_FALSE(read.empty());
  uint64_t copied = 0;
  for (const ReadFunction& f : read) copied += f.function.size();
  EXPECT_LE(copied, pe::nameByteBudget(pe::contiguousView(image.data(), size)));
  EXPECT_LT(read.size(), 20u);
}

}  // namespace
