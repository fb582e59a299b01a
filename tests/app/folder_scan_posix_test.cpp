// The folder walk against what only Linux lets a test make: links, FIFOs,
// names that are not UTF-8, folders nested past any path a run can use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/folder_scan.h"
#include "platform/posix_text.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void writeDll(const fs::path& path) {
  pe_builder::ImportSpec plan;
  plan.dll = true;
  ASSERT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(pe_builder::importImage(plan))));
}

std::vector<std::wstring> pathsOf(const FolderScan& scan) {
  std::vector<std::wstring> paths;
  for (const FolderImage& image : scan.images) paths.push_back(image.path);
  return paths;
}

TEST(FolderScanPosix, FollowsNoLinkAndOpensNoFifo) {
  const fs::path outside = makeTestDir();
  writeDll(outside / "elsewhere.dll");
  const fs::path dir = makeTestDir();
  fs::create_directories(dir / "sub");
  writeDll(dir / "sub" / "real.dll");
  fs::create_symlink("real.dll", dir / "sub" / "alias.dll");      // the same file, met under its own name
  fs::create_symlink(outside / "elsewhere.dll", dir / "out.dll");  // not the folder's
  fs::create_symlink(outside, dir / "outdir");                     // a folder elsewhere
  fs::create_symlink("..", dir / "sub" / "loop");                  // round to the top
  fs::create_symlink("b.dll", dir / "a.dll");                      // a link loop
  fs::create_symlink("a.dll", dir / "b.dll");
  fs::create_symlink("gone.dll", dir / "dangling.dll");
  // A FIFO opened for reading would wait for a writer that never comes.
  ASSERT_EQ(mkfifo((dir / "x.dll").c_str(), 0600), 0);

  FolderScan scan;
  scanFolder(dir.wstring(), scan);
  EXPECT_EQ(pathsOf(scan), std::vector<std::wstring>{(dir / "sub" / "real.dll").wstring()});
  EXPECT_TRUE(scan.notes.empty());
}

TEST(FolderScanPosix, NamesThatAreNotUtf8AndUnreadableFiles) {
  const fs::path dir = makeTestDir();
  writeDll(dir / "caf\xE9.dll");  // Latin-1
  writeTestFile(dir / "locked.bin", "text");
  chmod((dir / "locked.bin").c_str(), 0);
  FolderScan scan;
  scanFolder(dir.wstring(), scan);
  ASSERT_EQ(scan.images.size(), 1u);
  // The name goes back to the system as the bytes it gave.
  EXPECT_EQ(platform::wideToUtf8(scan.images[0].path), (dir / "caf\xE9.dll").string());
  // Whoever may read anything reads it, and it is no image.
  const std::vector<std::wstring> locked = {L"cannot be read, not checked: " + (dir / "locked.bin").wstring()};
  EXPECT_EQ(scan.notes, geteuid() == 0 ? std::vector<std::wstring>{} : locked);
}

TEST(FolderScanPosix, NestingEndsWhereAPathWouldPassTheLimit) {
  const fs::path dir = makeTestDir();
  fs::path deep = dir;
  for (int level = 0; level < 1000; ++level) deep /= "d";
  fs::create_directories(deep);
  writeDll(dir / "d/d/d/d/shallow.dll");
  writeDll(deep / "bottom.dll");
  FolderScan scan;
  scanFolder(dir.wstring(), scan);
  EXPECT_EQ(pathsOf(scan), std::vector<std::wstring>{(dir / "d/d/d/d/shallow.dll").wstring()});
  ASSERT_EQ(scan.notes.size(), 1u);
  EXPECT_TRUE(scan.notes[0].starts_with(L"path longer than 259 characters, not checked: " + dir.wstring()));
}

}  // namespace
