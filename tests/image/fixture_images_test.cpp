// Images made by the real toolchains (tests/fixtures/images.cmake).
#include <gtest/gtest.h>

#include "image/header_machine.h"
#include "image/import_names.h"
#include "image/machine.h"
#include "pe/imports.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/mapped_image.h"

namespace {

// One image in the fixtures' images folder; names is compared only for images that map, so it
// stays empty where maps is false.
struct FixtureCase {
  const wchar_t* file;
  bool maps;  // on x64 Windows, and so on both builds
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
      // x64 Windows does not map ARM64 images; its headers still name it.
      {L"tvkarm64.dll", false, kMachineArm64, {}},
  };
  for (const FixtureCase& c : cases) {
    std::wstring path = std::wstring(TAVRENIK_FIXTURE_DIR) + platform::pathSeparator() + L"images" +
                        platform::pathSeparator() + c.file;
    // Narrows each wide unit to a char, which prints ASCII paths as written.
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    platform::MappedImage image;
    bool mapped = platform::mapImage(path, image);
    // An image that must not map: mapping fails with the bad-format error, and the machine is read
    // from the file header instead of from a view.
    if (!c.maps) {
      EXPECT_FALSE(mapped);
      EXPECT_EQ(platform::lastError(), platform::kErrorBadExeFormat);
      uint16_t machine = 0;
      EXPECT_TRUE(readFileHeaderMachine(path, machine));
      // Comparing machine names rather than numbers makes a failure print readable names.
      EXPECT_EQ(machineName(machine), machineName(c.machine));
      continue;
    }
    ASSERT_TRUE(mapped);
    uint16_t machine = 0;
    EXPECT_TRUE(readMachine(pe::readImage(image.view), machine));
    EXPECT_EQ(machineName(machine), machineName(c.machine));
    pe::ImportNameList names;
    pe::collectImportNames(pe::readImage(image.view), names);
    EXPECT_EQ(names, c.names);
    // Only mapped images reach here, so each successful map is paired with one unmap.
    platform::unmapImage(image);
  }
}

}  // namespace
