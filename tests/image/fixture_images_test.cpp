// Images made by the real toolchains (tests/fixtures/images.cmake).
#include <gtest/gtest.h>

#include "image/import_names.h"
#include "image/machine.h"
#include "pe/imports.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/mapped_image.h"
#include "tests/image/loader.h"

namespace {

struct FixtureCase {
  const wchar_t* file;
  bool mapsUnderWine;
  uint16_t machine;
  pe::ImportNameList names;
};

TEST(FixtureImages, MachinesAndNamesAsTheToolchainsWroteThem) {
  const FixtureCase cases[] = {
      {L"tvkfix64.dll", true, kMachineX64, {"KERNEL32.dll", "USER32.dll"}},
      {L"tvkfix32.dll", true, kMachineX86, {"KERNEL32.dll", "USER32.dll"}},
      {L"tvkdelay64.dll",
       true,
       kMachineX64,
       {"KERNEL32.dll", "tvkfix64.dll", "tvkdelayed.dll", "tvklater.dll"}},
      {L"tvkdelayapp.exe",
       true,
       kMachineX64,
       {"KERNEL32.dll", "tvkfix64.dll", "tvkdelayed.dll", "tvklater.dll"}},
      // Wine does not map ARM64 images; the Linux build does.
      {L"tvkarm64.dll", false, kMachineArm64, {"tvkarmdep.dll"}},
  };
  for (const FixtureCase& c : cases) {
    std::wstring path = std::wstring(TAVRENIK_FIXTURE_DIR) + platform::pathSeparator() + L"images" +
                        platform::pathSeparator() + c.file;
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    platform::MappedImage image;
    bool mapped = platform::mapImage(path, image);
    if (systemImageLoader() && !c.mapsUnderWine) {
      EXPECT_FALSE(mapped);
      EXPECT_EQ(platform::lastError(), platform::kErrorBadExeFormat);
      continue;
    }
    ASSERT_TRUE(mapped);
    uint16_t machine = 0;
    EXPECT_TRUE(readMachine(image.view, machine));
    EXPECT_EQ(machineName(machine), machineName(c.machine));
    pe::ImportNameList names;
    pe::collectImportNames(image.view, names);
    EXPECT_EQ(names, c.names);
    platform::unmapImage(image);
  }
}

}  // namespace
