#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "platform/posix_path.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(PosixPath, ResolveCaseInsensitiveMatchesTheFinalComponentOnly) {
  std::filesystem::path dir = makeTestDir();
  std::filesystem::create_directory(dir / "Sub");
  writeTestFile(dir / "Sub" / "b.dll", "");
  writeTestFile(dir / "Sub" / "B.dll", "");
  writeTestFile(dir / "Sub" / "\xC3\x89t\xC3\xA9.dll", "");  // "Été.dll"
  std::string sub = (dir / "Sub").string();
  struct Case {
    std::string asked, resolved;
  } cases[] = {
      {sub + "/b.dll", sub + "/b.dll"},                  // exact name wins
      {sub + "/B.DLL", sub + "/B.dll"},                  // smallest of "B.dll", "b.dll"
      {sub + "/\xC3\x89T\xC3\xA9.DLL", sub + "/\xC3\x89t\xC3\xA9.dll"},
      {sub + "/\xC3\xA9t\xC3\xA9.dll", sub + "/\xC3\xA9t\xC3\xA9.dll"},  // É vs é: not A-Z
      {dir.string() + "/sub/b.dll", dir.string() + "/sub/b.dll"},       // directories are not folded
      {sub + "/none.dll", sub + "/none.dll"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::resolveCaseInsensitive(c.asked), c.resolved);
}

// A directory that has not changed for a while may be answered from what an
// earlier lookup read; every later change of its entries must still be seen.
TEST(PosixPath, ResolveCaseInsensitiveSeesEveryChangeOfASettledDirectory) {
  std::filesystem::path dir = makeTestDir();
  auto settle = [&] {
    std::filesystem::last_write_time(dir, std::filesystem::file_time_type::clock::now() -
                                              std::chrono::hours(1));
  };
  auto resolve = [&](const std::string& name) {
    std::string resolved = platform::resolveCaseInsensitive(dir.string() + "/" + name);
    return resolved.substr(dir.string().size() + 1);
  };
  writeTestFile(dir / "Old.dll", "");
  settle();
  EXPECT_EQ(resolve("OLD.DLL"), "Old.dll");
  EXPECT_EQ(resolve("NEW.DLL"), "NEW.DLL");

  writeTestFile(dir / "new.dll", "");
  EXPECT_EQ(resolve("NEW.DLL"), "new.dll");
  settle();
  EXPECT_EQ(resolve("NEW.DLL"), "new.dll");
  writeTestFile(dir / "NEW.dll", "");  // now the smallest match
  EXPECT_EQ(resolve("new.DLL"), "NEW.dll");

  settle();
  EXPECT_EQ(resolve("OLD.DLL"), "Old.dll");
  std::filesystem::rename(dir / "Old.dll", dir / "Older.dll");
  EXPECT_EQ(resolve("OLD.DLL"), "OLD.DLL");
  EXPECT_EQ(resolve("OLDER.DLL"), "Older.dll");
}

// A directory read in the same second as its entries change is never kept,
// since a coarse clock could give the changed directory the same times.
TEST(PosixPath, ResolveCaseInsensitiveSeesChangesInTheSecondOfTheListing) {
  std::filesystem::path dir = makeTestDir();
  auto resolve = [&](const std::string& name) {
    std::string resolved = platform::resolveCaseInsensitive(dir.string() + "/" + name);
    return resolved.substr(dir.string().size() + 1);
  };
  EXPECT_EQ(resolve("A.DLL"), "A.DLL");
  writeTestFile(dir / "a.dll", "");  // added
  EXPECT_EQ(resolve("A.DLL"), "a.dll");
  std::filesystem::rename(dir / "a.dll", dir / "b.dll");  // renamed
  EXPECT_EQ(resolve("A.DLL"), "A.DLL");
  EXPECT_EQ(resolve("B.DLL"), "b.dll");
  std::filesystem::rename(dir / "b.dll", dir / "B.Dll");  // re-cased
  EXPECT_EQ(resolve("b.dll"), "B.Dll");
}

// However many directories are looked into, the kept listings stay bounded
// and every answer stays right, also for a directory whose listing was let go.
TEST(PosixPath, ResolveCaseInsensitiveKeepsABoundedNumberOfListings) {
  std::filesystem::path root = makeTestDir();
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  constexpr int kDirectories = 200;
  for (int i = 0; i < kDirectories; ++i) {
    std::filesystem::path dir = root / std::to_string(i);
    std::filesystem::create_directory(dir);
    writeTestFile(dir / ("M" + std::to_string(i) + ".dll"), "");
    std::filesystem::last_write_time(dir, old);
  }
  size_t mostKept = 0;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kDirectories; ++i) {
      std::string dir = (root / std::to_string(i)).string();
      EXPECT_EQ(platform::resolveCaseInsensitive(dir + "/m" + std::to_string(i) + ".DLL"),
                dir + "/M" + std::to_string(i) + ".dll");
      mostKept = std::max(mostKept, platform::keptDirectoryListings());
    }
  }
  EXPECT_GT(mostKept, 0u);
  EXPECT_LT(mostKept, size_t{kDirectories});
}

TEST(PosixPath, Utf8Decoding) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"plain.dll", L"plain.dll"},
      {"caf\xC3\xA9", L"caf\u00e9"},
      {"\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
      {"a\xE9z", L"a\ufffdz"},            // lone byte
      {"a\xE2\x82z", L"a\ufffdz"},        // truncated sequence
      {"\xC0\xAF", L"\ufffd\ufffd"},      // overlong
      {"\xED\xA0\x80", L"\ufffd\ufffd\ufffd"},  // surrogate
      {"\xE2\x82", L"\ufffd"},            // truncated at the end
  };
  for (const Case& c : cases) EXPECT_EQ(platform::utf8ToWideText(c.utf8), c.wide) << c.utf8;
  EXPECT_EQ(platform::wideToUtf8(L"caf\u00e9"), "caf\xC3\xA9");
}

TEST(PosixPath, FullPathNormalizesOnTheTextAlone) {
  struct Case {
    std::wstring path, full;
  } cases[] = {
      {L"/a//b/./c/../d", L"/a/b/d"},
      {L"/a/b/", L"/a/b/"},
      {L"/../..", L"/"},
      {L"/a\\b/..", L"/"},  // a backslash is an ordinary character
      {L"/", L"/"},
  };
  for (const Case& c : cases) {
    wchar_t buffer[platform::kPathBufferLength];
    uint32_t n = platform::getFullPathName(c.path, platform::kPathBufferLength, buffer);
    EXPECT_EQ(std::wstring(buffer, n), c.full) << c.path;
  }
}

TEST(PosixPath, ErrorCodesForOpen) {
  std::filesystem::path dir = makeTestDir();
  EXPECT_EQ(platform::errorCodeForOpen(ENOENT, dir.string() + "/none.dll"), 2u);
  EXPECT_EQ(platform::errorCodeForOpen(ENOENT, dir.string() + "/none/x.dll"), 3u);
  EXPECT_EQ(platform::errorCodeForOpen(EISDIR, dir.string()), 5u);
  EXPECT_EQ(platform::errorCodeForOpen(EACCES, dir.string() + "/x"), 5u);
}

}  // namespace
