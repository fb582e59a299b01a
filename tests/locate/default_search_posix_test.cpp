// The Linux default file search: what it adds to the order that both builds
// share (tested in module_search_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "locate/paths.h"
#include "platform/file_system.h"
#include "tests/locate/search_environment.h"
#include "tests/locate/search_fixtures.h"

namespace {

std::wstring defaultSearch(const std::wstring& name) {
  wchar_t buffer[platform::kPathBufferLength] = {};
  uint32_t length = platform::searchPath(name, platform::kPathBufferLength, buffer);
  EXPECT_EQ(length, std::wstring(buffer).size());
  return buffer;
}

TEST(DefaultSearchPosixTest, ProgramDirectoryComesFirst) {
  // tvk_order.dll is also in the current directory and the system directory.
  std::filesystem::path programDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  std::filesystem::path placed = programDir / "tvk_order.dll";
  std::ofstream(placed).put('x');
  ScopedCurrentDirectory cwd(searchFixture({L"cwd"}));
  std::wstring found = defaultSearch(L"tvk_order.dll");
  std::filesystem::remove(placed);
  EXPECT_EQ(found, placed.wstring());
}

TEST(DefaultSearchPosixTest, EmptyAndMissingPathEntriesArePassedOver) {
  const std::wstring pathdir = searchFixture({L"pathdir"});
  ScopedSearchPath path(L"::" + searchFixture({L"missing"}) + L"::" + pathdir + L":");
  EXPECT_EQ(defaultSearch(L"tvk_pathonly.dll"), joinPath(pathdir, L"tvk_pathonly.dll"));
}

TEST(DefaultSearchPosixTest, NamesMatchInAnyLetterCaseAndComeBackAsGiven) {
  const std::wstring pathdir = searchFixture({L"pathdir"});
  ScopedSearchPath path(pathdir);
  EXPECT_EQ(defaultSearch(L"TVK_PathOnly.DLL"), joinPath(pathdir, L"TVK_PathOnly.DLL"));
  EXPECT_EQ(defaultSearch(L"tvk_nowhere.dll"), L"");
  EXPECT_EQ(defaultSearch(L""), L"");
}

// A name beginning with ".\" or "./" is looked for in the current directory
// alone, and comes back made full.
TEST(DefaultSearchPosixTest, DotSlashNamesLookInTheCurrentDirectoryOnly) {
  const std::wstring pathdir = searchFixture({L"pathdir"});
  ScopedSearchPath path(pathdir);
  {
    ScopedCurrentDirectory cwd(searchFixture({L"cwd"}));
    EXPECT_EQ(defaultSearch(L"tvk_pathonly.dll"), joinPath(pathdir, L"tvk_pathonly.dll"));
    EXPECT_EQ(defaultSearch(L"./tvk_pathonly.dll"), L"");
    EXPECT_EQ(defaultSearch(L".\\tvk_pathonly.dll"), L"");
    EXPECT_EQ(defaultSearch(L".\\TVK_Order.dll"), joinPath(searchFixture({L"cwd"}), L"TVK_Order.dll"));
  }
  ScopedCurrentDirectory cwd(pathdir);
  EXPECT_EQ(defaultSearch(L"./tvk_pathonly.dll"), joinPath(pathdir, L"tvk_pathonly.dll"));
  EXPECT_EQ(defaultSearch(L"..\\cwd/tvk_order.dll."), joinPath(searchFixture({L"cwd"}), L"tvk_order.dll"));
}

// A system directory given for the run takes the place of the configured
// one in the default search too; none at all leaves that step out.
TEST(DefaultSearchPosixTest, GivenSystemDirectoryReplacesTheConfiguredOne) {
  ScopedCurrentDirectory cwd(searchFixture({L"app"}));
  auto search = [](const std::wstring& name, const std::wstring& systemDir) {
    wchar_t buffer[platform::kPathBufferLength] = {};
    platform::searchPath(name, systemDir, platform::kPathBufferLength, buffer);
    return std::wstring(buffer);
  };
  const std::wstring pathdir = searchFixture({L"pathdir"});
  EXPECT_EQ(search(L"tvk_pathonly.dll", pathdir), joinPath(pathdir, L"tvk_pathonly.dll"));
  EXPECT_EQ(search(L"tvk_sysonly.dll", pathdir), L"");
  EXPECT_EQ(search(L"tvk_sysonly.dll", L""), L"");
  EXPECT_EQ(search(L"tvk_sysonly.dll", systemDirectory()), joinPath(systemDirectory(), L"tvk_sysonly.dll"));
}

}  // namespace
