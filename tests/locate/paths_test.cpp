/*
 * Pins down the string rules of the path helpers with tables: where a parent ends and when a root
 * keeps its separator, when a join adds one, how file tests fold letter case, and how the absolute
 * form is bounded at 259 characters. The file and full-path checks use a temporary folder and the
 * current directory.
 */
#include "locate/paths.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

namespace {

// The running build's own separator, so expected joins match on either build.
const std::wstring kSep(1, platform::pathSeparator());

TEST(Paths, ParentDir) {
  struct Case {
    std::wstring path, parent;
  } cases[] = {
      {L"app.exe", L"."},
      {L"C:\\app.exe", L"C:\\"},  // a root keeps its separator
      {L"D:/app.exe", L"D:/"},
      {L"\\\\?\\D:\\app.exe", L"\\\\?\\D:\\"},
      {L"\\\\server\\share\\app.exe", L"\\\\server\\share\\"},
      {L"\\\\server\\share\\dir\\app.exe", L"\\\\server\\share\\dir"},
      {L"\\\\server\\share", L"\\\\server"},
      {L"C:app.exe", L"."},
      {L"C:\\Apps\\Demo\\demo.exe", L"C:\\Apps\\Demo"},
      {L"C:\\Apps\\Demo\\", L"C:\\Apps\\Demo"},
      {L"/opt/apps/demo.exe", L"/opt/apps"},
      {L"C:\\Apps/sub\\x.dll", L"C:\\Apps/sub"},
      {L"/demo.exe", L"/"},
      {L"/", L"/"},
      {L"C:\\", L"C:\\"},
      {L"", L"."},
  };
  for (const Case& c : cases) EXPECT_EQ(parentDir(c.path), c.parent) << std::wstring(c.path);
}

// joinPath adds the separator only when dir is non-empty and doesn't already end in one ("C:"
// gains one, "C:\Apps\" does not). It never treats a name that starts with a backslash as
// absolute.
TEST(Paths, JoinPath) {
  struct Case {
    std::wstring dir, name, joined;
  } cases[] = {
      {L"", L"a.dll", L"a.dll"},
      {L"C:\\Apps\\", L"a.dll", L"C:\\Apps\\a.dll"},
      {L"/opt/apps/", L"a.dll", L"/opt/apps/a.dll"},
      {L"C:", L"a.dll", L"C:" + kSep + L"a.dll"},
      {L"/opt/apps", L"a.dll", L"/opt/apps" + kSep + L"a.dll"},
      {L"dir", L"\\abs.dll", L"dir" + kSep + L"\\abs.dll"},
  };
  for (const Case& c : cases) EXPECT_EQ(joinPath(c.dir, c.name), c.joined) << c.joined;
}

// A file and a folder both named like DLLs, so the table can tell a regular file from a directory
// under every spelling.
TEST(Paths, IsRegularFile) {
  std::filesystem::path dir = makeTestDir();
  writeTestFile(dir / "Mixed.DLL", "x");
  std::filesystem::create_directory(dir / "folder.dll");
  struct Case {
    std::wstring name;
    bool regular;
  } cases[] = {
      {L"Mixed.DLL", true},
      {L"mixed.dll", true},  // file names are case-insensitive on both builds
      {L"MIXED.dll", true},
      {L"folder.dll", false},
      {L"FOLDER.DLL", false},
      {L"absent.dll", false},
      {L"absent" + kSep + L"Mixed.DLL", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isRegularFile(joinPath(dir.wstring(), c.name)), c.regular) << c.name;
  }
  EXPECT_FALSE(isRegularFile(L""));
}

TEST(Paths, FullPathResolvesRelativePathsAgainstTheCurrentDirectory) {
  std::wstring cwd = std::filesystem::current_path().wstring();
  EXPECT_EQ(fullPath(L"rel.exe"), joinPath(cwd, L"rel.exe"));
  EXPECT_EQ(fullPath(L"sub" + kSep + L".." + kSep + L"rel.exe"), joinPath(cwd, L"rel.exe"));
}

// The absolute form must fit 259 characters; one that does not leaves the
// path as typed.
TEST(Paths, FullPathLengthLimit) {
  const std::wstring root = kSep == L"/" ? L"/" : L"C:\\";
  const std::wstring detour = L"x" + kSep + L".." + kSep;
  // For 259 on Linux, resolved is "/" and 258 letters, and typed inserts the "x/../" detour, which
  // fullPath removes to give resolved again. At 260 and 300 the absolute form is too long, so
  // typed comes back unchanged.
  for (size_t length : {258u, 259u, 260u, 300u}) {
    std::wstring resolved = root + std::wstring(length - root.size(), L'a');
    std::wstring typed = root + detour + resolved.substr(root.size());
    EXPECT_EQ(fullPath(typed), length <= 259 ? resolved : typed) << length;
  }
}

}  // namespace
