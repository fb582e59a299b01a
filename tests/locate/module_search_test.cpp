#include "locate/module_search.h"

#include <gtest/gtest.h>

#include "locate/paths.h"
#include "platform/file_system.h"
#include "tests/locate/search_environment.h"
#include "tests/locate/search_fixtures.h"

namespace {

std::wstring defaultSearch(const std::wstring& name, uint32_t& length) {
  wchar_t buffer[platform::kPathBufferLength] = {};
  length = platform::searchPath(name, platform::kPathBufferLength, buffer);
  return buffer;
}

TEST(FindModuleTest, ExeDirectoryComesFirstAndComesBackAsJoined) {
  const std::wstring name = L"tvk_both.dll";  // also in the system directory
  const std::wstring app = searchFixture({L"app"});
  EXPECT_EQ(findModule(app, name), joinPath(app, name));

  // An EXE directory written in a roundabout way keeps its spelling.
  const std::wstring roundabout = joinPath(joinPath(searchFixture({L"importer"}), L".."), L"app");
  EXPECT_EQ(findModule(roundabout, name), joinPath(roundabout, name));

  ScopedCurrentDirectory cwd(searchFixture({}));
  EXPECT_EQ(findModule(L"app", name), joinPath(L"app", name));
}

TEST(FindModuleTest, SystemDirectoryWhenNotInTheExeDirectory) {
  const std::wstring app = searchFixture({L"app"});
  for (const wchar_t* name : {L"tvk_sysonly.dll", L"TVK_SysOnly.DLL"}) {
    SCOPED_TRACE(testing::Message() << name);
    EXPECT_EQ(findModule(app, name), joinPath(systemDirectory(), name));
  }
}

TEST(FindModuleTest, DefaultSearchAnswersLast) {
  ScopedSearchPath path(searchFixture({L"pathdir"}));
  const std::wstring app = searchFixture({L"app"});
  EXPECT_EQ(folded(findModule(app, L"tvk_pathonly.dll")),
            folded(joinPath(searchFixture({L"pathdir"}), L"tvk_pathonly.dll")));
}

TEST(FindModuleTest, NotFound) {
  ScopedSearchPath path(searchFixture({L"pathdir"}));
  const std::wstring app = searchFixture({L"app"});
  // Only in the directory of a module that might import it.
  EXPECT_EQ(findModule(app, L"tvk_private.dll"), L"");
  EXPECT_EQ(findModule(app, L"tvk_nowhere.dll"), L"");

  // A name holding U+0000 names no file, though the part before it names one
  // at each step of the search.
  for (const wchar_t* present : {L"tvk_both.dll", L"tvk_sysonly.dll", L"tvk_pathonly.dll"}) {
    const std::wstring name = std::wstring(present) + std::wstring(1, L'\0') + L"zz.dll";
    EXPECT_EQ(findModule(app, name), L"") << present;
  }
  EXPECT_FALSE(isRegularFile(joinPath(app, std::wstring(L"tvk_both.dll") + std::wstring(1, L'\0') + L"zz.dll")));

  // The default search answers with a directory, which is no module.
  uint32_t length = 0;
  defaultSearch(L"tvk_dironly.dll", length);
  EXPECT_GT(length, 0u);
  EXPECT_EQ(findModule(app, L"tvk_dironly.dll"), L"");
}

TEST(FindModuleTest, DefaultSearchAnswerMustFitTheBuffer) {
  const std::wstring dir = longDirectory();
  if (dir.empty()) GTEST_SKIP() << "the build folder is too deep for 259-character paths";
  ScopedSearchPath path(dir);
  const std::wstring app = searchFixture({L"app"});

  const std::wstring fits = joinPath(dir, L"tvk_fits.dll");
  ASSERT_EQ(fits.size(), 259u);
  EXPECT_EQ(folded(findModule(app, L"tvk_fits.dll")), folded(fits));

  ASSERT_EQ(joinPath(dir, L"tvk_nofit.dll").size(), 260u);
  uint32_t length = 0;
  defaultSearch(L"tvk_nofit.dll", length);
  EXPECT_GT(length, 259u);
  EXPECT_EQ(findModule(app, L"tvk_nofit.dll"), L"");
}

TEST(DefaultSearchTest, CurrentDirectoryThenSystemDirectoryThenPath) {
  // tvk_order.dll lies in the current-directory fixture, the system
  // directory and the PATH fixture alike.
  const std::wstring name = L"tvk_order.dll";
  ScopedSearchPath path(searchFixture({L"pathdir"}));
  uint32_t length = 0;
  {
    ScopedCurrentDirectory cwd(searchFixture({L"cwd"}));
    std::wstring found = defaultSearch(name, length);
    EXPECT_EQ(length, found.size());
    EXPECT_EQ(folded(found), folded(joinPath(searchFixture({L"cwd"}), name)));
  }
  {
    ScopedCurrentDirectory cwd(searchFixture({L"app"}));
    EXPECT_EQ(folded(defaultSearch(name, length)), folded(joinPath(systemDirectory(), name)));
  }
}

// A run's own system directory is searched in place of the platform's;
// --clean leaves the default search (current directory, PATH) out.
TEST(FindModuleTest, GivenSystemDirectoryAndCleanSearch) {
  ScopedSearchPath path(searchFixture({L"pathdir"}));
  ScopedCurrentDirectory cwd(searchFixture({L"cwd"}));
  const std::wstring app = searchFixture({L"app"});
  const std::wstring pathdir = searchFixture({L"pathdir"});
  ModuleSearch given{pathdir, true, {}};
  ModuleSearch clean{std::nullopt, false, {}};
  ModuleSearch both{pathdir, false, {}};

  EXPECT_EQ(findModule(app, L"tvk_pathonly.dll", given), joinPath(pathdir, L"tvk_pathonly.dll"));
  EXPECT_EQ(findModule(app, L"tvk_pathonly.dll", both), joinPath(pathdir, L"tvk_pathonly.dll"));
  EXPECT_EQ(findModule(app, L"tvk_sysonly.dll", clean), joinPath(systemDirectory(), L"tvk_sysonly.dll"));
  EXPECT_EQ(findModule(app, L"tvk_sysonly.dll", both), L"");
  EXPECT_EQ(findModule(app, L"tvk_both.dll", both), joinPath(app, L"tvk_both.dll"));
  // Only on PATH, or only in the current directory: the default search's.
  EXPECT_EQ(findModule(app, L"tvk_pathonly.dll", clean), L"");
  EXPECT_EQ(findModule(app, L"tvk_order.dll", ModuleSearch{L"", false, {}}), L"");
  EXPECT_NE(findModule(app, L"tvk_order.dll", ModuleSearch{L"", true, {}}), L"");
}

TEST(FindModuleTest, GivenSystemDirectoryFollowsThePathLengthRule) {
  ScopedCurrentDirectory cwd(searchFixture({}));
  EXPECT_EQ(systemDirectoryFrom(L"pathdir"), fullPath(searchFixture({L"pathdir"})));
  EXPECT_EQ(systemDirectoryFrom(L""), L"");
  EXPECT_EQ(systemDirectoryFrom(std::wstring(300, L'd')), L"");
  EXPECT_EQ(systemDirectoryOf(ModuleSearch{std::wstring(260, L'd'), true, {}}), L"");
  EXPECT_EQ(systemDirectoryOf(ModuleSearch{std::wstring(259, L'd'), true, {}}), std::wstring(259, L'd'));
  EXPECT_EQ(systemDirectoryOf(ModuleSearch{}), systemDirectory());
  // Lengths are UTF-16 units on both builds: a character beyond U+FFFF counts
  // two, whether it takes one wchar_t (Linux) or two (Windows).
  const std::wstring face = sizeof(wchar_t) == 2
                                ? std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}
                                : std::wstring(1, static_cast<wchar_t>(0x1F600));
  std::wstring faces;
  for (int i = 0; i < 129; ++i) faces += face;
  EXPECT_EQ(systemDirectoryOf(ModuleSearch{faces + L"d", true, {}}), faces + L"d");  // 259 units
  EXPECT_EQ(systemDirectoryOf(ModuleSearch{faces + face, true, {}}), L"");          // 260 units
}

}  // namespace
