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

// Each directory is listed once per run whatever its times say: dated in the
// future, changed a moment ago, or long settled; names it lacks do not make
// it read again, and however many directories there are (a PATH of a
// hundred), each is listed once.
TEST(PosixPath, ResolveCaseInsensitiveListsEachDirectoryOncePerRun) {
  namespace fs = std::filesystem;
  const fs::path root = makeTestDir();
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    const char* label;
    fs::file_time_type modified;
  } cases[] = {{"future", now + std::chrono::hours(24 * 365)},
               {"changed now", now},
               {"settled", now - std::chrono::hours(1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path dir = root / c.label;
    fs::create_directory(dir);
    writeTestFile(dir / "Kept.dll", "");
    fs::last_write_time(dir, c.modified);
    const size_t before = platform::directoryListingReads();
    for (int i = 0; i < 20; ++i) {
      std::string missing = dir.string() + "/MISSING" + std::to_string(i) + ".DLL";
      EXPECT_EQ(platform::resolveCaseInsensitive(missing), missing);
      EXPECT_EQ(platform::resolveCaseInsensitive(dir.string() + "/KEPT.DLL"), dir.string() + "/Kept.dll");
    }
    EXPECT_EQ(platform::directoryListingReads() - before, 1u);
  }

  constexpr int kPathFolders = 100;
  for (int i = 0; i < kPathFolders; ++i) {
    fs::create_directory(root / ("path" + std::to_string(i)));
    writeTestFile(root / ("path" + std::to_string(i)) / ("M" + std::to_string(i) + ".dll"), "");
  }
  const size_t before = platform::directoryListingReads();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kPathFolders; ++i) {
      std::string dir = (root / ("path" + std::to_string(i))).string();
      EXPECT_EQ(platform::resolveCaseInsensitive(dir + "/m" + std::to_string(i) + ".DLL"),
                dir + "/M" + std::to_string(i) + ".dll");
      EXPECT_EQ(platform::resolveCaseInsensitive(dir + "/none.DLL"), dir + "/none.DLL");
    }
  }
  EXPECT_EQ(platform::directoryListingReads() - before, size_t{kPathFolders});
}

TEST(PosixPath, Utf8Decoding) {
  const auto escaped = [](unsigned byte) { return static_cast<wchar_t>(0xDC00 + byte); };
  struct Case {
    std::string utf8;
    std::wstring replacing;  // text
    std::wstring lossless;   // names of the system
  } cases[] = {
      {"plain.dll", L"plain.dll", L"plain.dll"},
      {"caf\xC3\xA9", L"caf\u00e9", L"caf\u00e9"},
      {"\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600)),
       std::wstring(1, static_cast<wchar_t>(0x1F600))},
      {"a\xE9z", L"a\ufffdz", std::wstring{L'a', escaped(0xE9), L'z'}},  // lone byte
      {"a\xE2\x82z", L"a\ufffdz", std::wstring{L'a', escaped(0xE2), escaped(0x82), L'z'}},  // truncated
      {"\xC0\xAF", L"\ufffd\ufffd", std::wstring{escaped(0xC0), escaped(0xAF)}},  // overlong
      {"\xED\xA0\x80", L"\ufffd\ufffd\ufffd",
       std::wstring{escaped(0xED), escaped(0xA0), escaped(0x80)}},  // surrogate
      {"\xE2\x82", L"\ufffd", std::wstring{escaped(0xE2), escaped(0x82)}},  // truncated at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::utf8ToWideReplacing(c.utf8), c.replacing) << c.utf8;
    EXPECT_EQ(platform::utf8ToWideText(c.utf8), c.lossless) << c.utf8;
    EXPECT_EQ(platform::wideToUtf8(c.lossless), c.utf8);
  }
  // Only the escapes of bytes that cannot stand alone go back as bytes.
  EXPECT_EQ(platform::wideToUtf8(std::wstring{escaped(0x7F), escaped(0x80)}), "\xEF\xBF\xBD\x80");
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
