/*
 * Maps an image built with two imports and one delay-load import, reads its machine and import
 * names from the mapped view, and checks that unmapping clears the view base, the mapping and the
 * file handle.
 */
#include "image/mapped_image.h"

#include <gtest/gtest.h>

#include "image/import_names.h"
#include "image/machine.h"
#include "platform/file_system.h"
#include "tests/support/pe_builder.h"
#include "tests/image/temp_dir.h"

namespace {

TEST(MapImage, MapsABuiltImageAndReadsItsHeaders) {
  TempDir dir;
  pe::ImportSpec spec;
  spec.imports = {pe::named("KERNEL32.dll"), pe::named("msvcrt.dll")};
  spec.delayImports = {pe::named("kernel32.dll")};
  // The file lives in dir, which removes it when the test ends.
  std::wstring path = dir.write(L"plain.dll", pe::buildPe(pe::importImage(spec)));

  MappedImage image;
  ASSERT_TRUE(mapImage(path, image));
  uint16_t machine = 0;
  EXPECT_TRUE(readMachine(image.view, machine));
  EXPECT_EQ(machine, kMachineX64);
  ImportNameList names;
  collectImportNames(image.view, names);
  EXPECT_EQ(names, (ImportNameList{"KERNEL32.dll", "msvcrt.dll", "kernel32.dll"}));
  unmapImage(image);
  EXPECT_EQ(image.view.base, nullptr);
  EXPECT_EQ(image.mapping, platform::kNoMapping);
  EXPECT_EQ(image.file, platform::kInvalidFileHandle);
}

}  // namespace
