// A run over a folder: which files its walk takes, and which of them are
// roots, by which rule.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/folder_roots.h"
#include "app/folder_scan.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kX64 = 0x8664;
constexpr uint16_t kX86 = 0x014C;

void writeImage(const fs::path& path, bool dll, uint16_t machine = kX64) {
  pe_builder::ImportSpec plan;
  plan.machine = machine;
  plan.pe32plus = machine != kX86;
  plan.dll = dll;
  ASSERT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(pe_builder::importImage(plan))));
}

std::wstring under(const fs::path& dir, const char* relative) { return (dir / relative).make_preferred().wstring(); }

TEST(FolderRoots, EveryExeAndEveryDllNoCheckedImageImports) {
  const std::vector<FolderImage> images = {
      {L"D/app.exe", kX64, true},          // 0: imports core.dll and Helper.DLL
      {L"D/bin/helper.exe", kX64, true},   // 1
      {L"D/core.dll", kX64, false},        // 2: imported: not a root
      {L"D/helper.dll", kX64, false},      // 3: imported in another letter case
      {L"D/plugins/codec.dll", kX64, false},  // 4: imports APP.EXE: its host
      {L"D/addon.node", kX64, false},      // 5: imports node.exe, not in the folder
      {L"D/old/legacy.dll", kX86, false},  // 6: imports only.dll, but is not checked
      {L"D/old/only.dll", kX86, false},    // 7: so this one is a root too
      {L"D/self.dll", kX64, false},        // 8: imports itself only
  };
  const pe::ImportNameList app = {"core.dll", "Helper.DLL"};
  const pe::ImportNameList codec = {"KERNEL32.dll", "APP.EXE", "helper.exe"};
  const pe::ImportNameList addon = {"node.exe"};
  const pe::ImportNameList legacy = {"only.dll"};
  const pe::ImportNameList self = {"SELF.dll"};
  const std::vector<const pe::ImportNameList*> imports = {&app,  nullptr, nullptr, nullptr, &codec,
                                                          &addon, &legacy, nullptr, &self};
  const std::vector<FolderRoot> roots = folderRoots(images, imports);
  struct Expected {
    size_t image;
    bool plugin;
    std::optional<size_t> host;
  };
  const Expected expected[] = {{0, false, std::nullopt}, {1, false, std::nullopt}, {4, true, 0},
                               {5, true, std::nullopt},  {6, true, std::nullopt},  {7, true, std::nullopt},
                               {8, true, std::nullopt}};
  ASSERT_EQ(roots.size(), std::size(expected));
  for (size_t i = 0; i < roots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(roots[i].image, expected[i].image);
    EXPECT_EQ(roots[i].plugin, expected[i].plugin);
    EXPECT_EQ(roots[i].host, expected[i].host);
  }
}

TEST(FolderScan, TakesImagesByContentInPathOrderEachFileOnce) {
  const fs::path dir = makeTestDir();
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "plugins" / "deep");
  writeImage(dir / "app.exe", false);
  writeImage(dir / "bin" / "helper.exe", false);
  writeImage(dir / "plugins" / "deep" / "codec.dll", true, kX86);
  writeImage(dir / "plugins" / "addon.node", true);       // an image whatever its name
  writeTestFile(dir / "plugins" / "notes.dll", "MZ but no more\n");  // not one whatever its name
  writeTestFile(dir / "empty.dll", "");
  fs::create_hard_link(dir / "app.exe", dir / "same.exe");  // one file, two names

  FolderScan scan;
  scanFolder(dir.wstring(), scan);
  EXPECT_TRUE(scan.notes.empty());
  ASSERT_EQ(scan.images.size(), 4u);
  EXPECT_EQ(scan.images[0].path, under(dir, "app.exe"));
  EXPECT_TRUE(scan.images[0].exe);
  EXPECT_EQ(scan.images[1].path, under(dir, "bin/helper.exe"));
  EXPECT_EQ(scan.images[2].path, under(dir, "plugins/addon.node"));
  EXPECT_FALSE(scan.images[2].exe);
  EXPECT_EQ(scan.images[3].path, under(dir, "plugins/deep/codec.dll"));
  EXPECT_EQ(scan.images[3].machine, kX86);
}

}  // namespace
