#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "platform/case_match.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/name_case.h"
#include "platform/posix_file.h"
#include "platform/posix_path.h"
#include "platform/posix_text.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace {

// The Linux path a path leads to, as the emulation finds it; empty: none.
std::string resolve(const std::string& path) {
  uint32_t error = 0;
  struct stat st;
  return platform::statSpelled(platform::spelledPath(platform::utf8ToWideText(path), error), st, error);
}

// Every part matches without regard to letter case, beyond A-Z too; a name
// as spelled wins, else the byte-wise smallest of those that match. Asked
// round after round, so that a folder asked about often (whose names are
// then sorted by key) answers as one asked about once.
TEST(PosixPath, EveryPartMatchesThroughTheUpperCaseTable) {
  std::filesystem::path dir = makeTestDir();
  std::filesystem::create_directory(dir / "Sub");
  std::filesystem::create_directory(dir / "\xC3\xA9t\xC3\xA9");  // "été"
  writeTestFile(dir / "Sub" / "b.dll", "");
  writeTestFile(dir / "Sub" / "B.dll", "");
  writeTestFile(dir / "Sub" / "\xC3\x89t\xC3\xA9.dll", "");  // "Été.dll"
  writeTestFile(dir / "\xC3\xA9t\xC3\xA9" / "\xD0\xB6.dll", "");  // "ж.dll"
  writeTestFile(dir / "Sub" / "stra\xC3\x9F" "e.dll", "");  // "straße.dll"
  writeTestFile(dir / "Sub" / "k.dll", "");
  std::string base = dir.string();
  std::string sub = base + "/Sub";
  struct Case {
    std::string asked, resolved;
  } cases[] = {
      {sub + "/b.dll", sub + "/b.dll"},  // the name as spelled wins
      {sub + "/B.DLL", sub + "/B.dll"},  // smallest of "B.dll", "b.dll"
      {sub + "/\xC3\xA9T\xC3\x89.DLL", sub + "/\xC3\x89t\xC3\xA9.dll"},
      {base + "/SUB/b.dll", sub + "/b.dll"},  // folders too
      {base + "/\xC3\x89T\xC3\x89/\xD0\x96.DLL", base + "/\xC3\xA9t\xC3\xA9/\xD0\xB6.dll"},
      {sub + "/STRASSE.DLL", ""},  // no full mappings: SS is not ß
      {sub + "/\xE2\x84\xAA.dll", ""},  // the Kelvin sign is not K
      {base + "/none/b.dll", ""},
      {sub + "/none.dll", ""},
  };
  for (int round = 0; round < 8; ++round) {
    for (const Case& c : cases) EXPECT_EQ(resolve(c.asked), c.resolved) << c.asked << ", round " << round;
  }
}

// Each directory is listed once per run whatever its times say: dated in the
// future, changed a moment ago, or long settled; names it lacks do not make
// it read again, and however many directories there are (a PATH of a
// hundred), each is listed once.
TEST(PosixPath, EachDirectoryIsListedOncePerRun) {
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
      EXPECT_EQ(resolve(missing), "");
      EXPECT_EQ(resolve(dir.string() + "/KEPT.DLL"), dir.string() + "/Kept.dll");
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
      EXPECT_EQ(resolve(dir + "/m" + std::to_string(i) + ".DLL"), dir + "/M" + std::to_string(i) + ".dll");
      EXPECT_EQ(resolve(dir + "/none.DLL"), "");
    }
  }
  EXPECT_EQ(platform::directoryListingReads() - before, size_t{kPathFolders});
}

// A name that names nothing costs a look-up in the first folder it misses,
// and leaves nothing behind: a hostile module's many deep names keep no
// record of the folders they spell.
TEST(PosixPath, MissingDeepNamesKeepNoFolders) {
  const std::filesystem::path dir = makeTestDir();
  const std::wstring folder = dir.wstring();
  platform::addLookupFolder(folder);
  std::wstring deep;
  for (int i = 0; i < 100; ++i) deep += L"/a";
  const size_t before = platform::foldersKnown();
  for (int i = 0; i < 50; ++i) {
    const std::wstring path = folder + L"/d" + std::to_wstring(i) + deep + L"/x.dll";
    EXPECT_EQ(platform::getFileAttributes(path), platform::kInvalidFileAttributes);
    EXPECT_EQ(platform::lastError(), platform::kErrorPathNotFound);
  }
  EXPECT_LE(platform::foldersKnown() - before, 1u);  // the folder itself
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
    EXPECT_EQ(platform::utf8ToWide(c.utf8), c.replacing) << c.utf8;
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
  // The buffer's 260 are UTF-16 units, as Windows counts: "/" and 129
  // characters beyond U+FFFF make 259, one more character 261.
  const std::wstring faces(129, static_cast<wchar_t>(0x1F600));
  wchar_t buffer[platform::kPathBufferLength];
  EXPECT_EQ(platform::getFullPathName(L"/" + faces, platform::kPathBufferLength, buffer), 130u);
  EXPECT_EQ(platform::getFullPathName(L"/" + faces + L"x", platform::kPathBufferLength, buffer), 261u);
}

// Under a lookup folder the text that follows is an imported name, and
// Windows' rules apply to it alone; the folder itself, and paths under no
// such folder, are Linux paths.
TEST(PosixPath, ImportedNamesFollowWindowsPathRules) {
  platform::addLookupFolder(L"/base/app");
  platform::addLookupFolder(L"/base/we\\ird. ");
  struct Case {
    std::wstring path, full;
    bool nameless;
  } cases[] = {
      {L"/base/app/sub\\dep.dll", L"/base/app/sub/dep.dll", false},
      {L"/base/app//sub/.\\dep.dll", L"/base/app/sub/dep.dll", false},
      {L"/base/app/lnk/../ld.dll", L"/base/app/ld.dll", false},  // on the text, never through a link
      {L"/base/app/..\\..\\..\\x.dll", L"/x.dll", false},          // never above the root
      {L"/base/app/tw.dll.", L"/base/app/tw.dll", false},
      {L"/base/app/ts.dll . .", L"/base/app/ts.dll", false},
      {L"/base/app/sub./dep.dll", L"/base/app/sub/dep.dll", false},  // one dot before a separator
      {L"/base/app/sub../dep.dll", L"/base/app/sub./dep.dll", false},
      {L"/base/app/sub /dep.dll", L"/base/app/sub /dep.dll", false},  // spaces only at the end
      {L"/base/app/dir\\", L"/base/app/dir/", false},
      {L"/base/app/sub/..", L"/base/app", false},  // the folder's own name is kept
      {L"/base/app/...", L"/base/app/", false},
      {L"/base/app/.../x.dll", L"/base/app/../x.dll", true},
      {L"/base/app/x?.dll", L"/base/app/x?.dll", true},
      {L"/base/app/s*b/x.dll", L"/base/app/s*b/x.dll", true},
      {L"/base/app/a<b>c.dll", L"/base/app/a<b>c.dll", true},
      {L"/base/app/p|q.dll", L"/base/app/p|q.dll", true},
      {L"/base/app/q\".dll", L"/base/app/q\".dll", true},
      {L"/base/app/x.dll:s", L"/base/app/x.dll:s", false},  // no streams, as in Wine
      {L"/base/app/c\x01.dll", L"/base/app/c\x01.dll", true},
      {L"/base/we\\ird. /x.dll.", L"/base/we\\ird. /x.dll", false},  // the folder as written
      {L"/base/apple/x.dll.", L"/base/apple/x.dll.", false},          // not under /base/app
      {L"/other/a\\b/x?.dll.", L"/other/a\\b/x?.dll.", false},
  };
  for (const Case& c : cases) {
    bool nameless = !c.nameless;
    EXPECT_EQ(platform::fullPathText(c.path, nameless), c.full) << c.path;
    EXPECT_EQ(nameless, c.nameless) << c.path;
  }
}

// Windows' upper-case table: simple mappings that go both ways, one UTF-16
// unit at a time.
TEST(PosixPath, UpperCaseTable) {
  struct Case {
    uint16_t unit, upper;
  } cases[] = {
      {u'a', u'A'},       {u'A', u'A'},       {0x00E9, 0x00C9},  // é
      {0x00FF, 0x0178},   {0x0436, 0x0416},  // ÿ, ж
      {0x03B1, 0x0391},   {0xFF41, 0xFF21},  // α, fullwidth a
      {0x00DF, 0x00DF},   {0x1E9E, 0x1E9E},  // ß and ẞ stay themselves
      {0x212A, 0x212A},   {u'k', u'K'},      // the Kelvin sign is not k
      {0x00B5, 0x00B5},   {0x017F, 0x017F},  // micro sign, long s: no way back
      {0x0131, 0x0131},   {0x01C5, 0x01C5},  // dotless i, title case Dž
      {0xD801, 0xD801},   {0xDC28, 0xDC28},  // surrogates: nothing beyond U+FFFF folds
  };
  for (const Case& c : cases) EXPECT_EQ(platform::upcaseUnit(c.unit), c.upper) << std::hex << c.unit;

  struct KeyCase {
    std::string a, b;
    bool same;
  } keys[] = {
      {"caf\xC3\xA9.dll", "CAF\xC3\x89.DLL", true},
      {"stra\xC3\x9F" "e", "STRASSE", false},
      {"\xC3\xA9", "e\xCC\x81", false},                  // é against e + U+0301
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},  // Deseret: beyond U+FFFF
      {"a\xE9z", "A\xE9Z", true},                        // bytes that are no UTF-8 stay
      {"a\xE9z", "a\xC9z", false},
  };
  for (const KeyCase& k : keys) {
    std::string keyA, keyB;
    platform::appendNameKey(keyA, k.a);
    platform::appendNameKey(keyB, k.b);
    EXPECT_EQ(keyA == keyB, k.same) << k.a << " / " << k.b;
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
