#include "app/export_check.h"

#include <gtest/gtest.h>

#include "tests/support/pe_builder.h"

namespace {

size_t functionCount(const pe::ImporterFunctions& imported) {
  size_t count = 0;
  for (const auto& [module, functions] : imported.byModule) count += functions.functions.size();
  return count;
}

// Descriptors sharing one lookup table: what is read stays in proportion to
// the image, however often the table is named. Without the thunk budget the
// first case reads 6.4 million functions, the second 32 million.
TEST(ExportCheck, DescriptorsSharingATableReadNoMoreThanTheImageHolds) {
  struct Case {
    const char* what;
    std::vector<std::string> modules;
    uint16_t ordinals;
  };
  std::vector<std::string> distinct;
  for (int i = 0; i < 500; ++i) distinct.push_back("m" + std::to_string(i) + ".dll");
  const std::vector<Case> cases = {
      {"one module named 800 times", std::vector<std::string>(800, "x.dll"), 8000},
      {"500 modules", distinct, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> image = pe_builder::loadedLayout(pe_builder::sharedTableImage(c.modules, c.ordinals));
    const pe::ImageView view = pe::contiguousView(image.data(), static_cast<uint32_t>(image.size()));
    pe::ImporterFunctions imported;
    pe::collectImportedFunctions(pe::readImage(view), imported);
    // Each thunk read through a lookup table costs its own 8 bytes and those
    // of its address-table twin, out of the image's size and an allowance.
    EXPECT_LE(functionCount(imported), (image.size() + 65536) / 16);
    // The first descriptor's own table is read whole.
    EXPECT_GE(imported.byModule[c.modules[0]].functions.size(), c.ordinals);
  }
}

}  // namespace
