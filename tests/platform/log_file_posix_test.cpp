#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/log_file.h"
#include "platform/posix_text.h"
#include "platform/spool_file.h"
#include "tests/support/temp_dir.h"

namespace {

// The default log lies in the home directory the user database gives, even
// when the environment names another.
TEST(LogFilePosix, DefaultLogIsInTheUsersHomeFromTheUserDatabase) {
  const char* saved = getenv("HOME");
  std::string savedHome = saved != nullptr ? saved : "";
  setenv("HOME", "/nonexistent/elsewhere", 1);
  std::wstring path = platform::defaultLogPath();
  if (saved != nullptr) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  std::string home = user->pw_dir;
  if (home.empty() || home.back() != '/') home += '/';
  EXPECT_EQ(platform::wideToUtf8(path), home + "kestrovane-deps.log");
}

// The default log refuses what a planted link would be; a given log is the
// caller's choice and is followed.
TEST(LogFilePosix, DefaultLogRefusesLinksAndAGivenLogFollowsThem) {
  namespace fs = std::filesystem;
  const fs::path dir = makeTestDir();
  const fs::path target = dir / "target.txt";
  writeTestFile(target, "kept");
  fs::create_symlink(target, dir / "symbolic.log");
  fs::create_symlink(dir / "nowhere.txt", dir / "dangling.log");
  fs::create_hard_link(target, dir / "hard.log");
  for (const char* name : {"symbolic.log", "dangling.log", "hard.log"}) {
    SCOPED_TRACE(name);
    platform::LogFile log;
    EXPECT_FALSE(platform::openDefaultLogForAppend(platform::utf8ToWideText((dir / name).string()), log));
    EXPECT_FALSE(platform::isOpen(log));
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));

  for (const char* name : {"fresh.log", "symbolic.log"}) {
    SCOPED_TRACE(name);
    platform::LogFile log;
    bool given = std::string(name) == "symbolic.log";
    std::wstring path = platform::utf8ToWideText((dir / name).string());
    ASSERT_TRUE(given ? platform::openLogForAppend(path, log) : platform::openDefaultLogForAppend(path, log));
    EXPECT_TRUE(platform::appendToLog(log, "+", 1));
    EXPECT_TRUE(platform::closeLog(log));
  }
  EXPECT_EQ(readTestFile(dir / "fresh.log"), "+");
  EXPECT_EQ(readTestFile(target), "kept+");
}

// The scratch file of a large report lies on the log's own file system,
// beside the file a link leads to; failing that, in the folder TMPDIR names.
// Either way it has no name in the folder.
TEST(LogFilePosix, SpoolLiesBesideTheLogElseInTmpdir) {
  const std::filesystem::path logDir = makeTestDir();
  const std::filesystem::path tmpDir = makeTestDir();
  writeTestFile(logDir / "run.log", "");
  std::filesystem::create_symlink(logDir / "run.log", tmpDir / "link.log");
  auto folderOf = [](const platform::SpoolFile& spool) {
    const std::filesystem::path held =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(static_cast<int>(spool.handle)));
    return held.parent_path();
  };
  const char* saved = getenv("TMPDIR");
  const std::string savedValue = saved != nullptr ? saved : "";
  setenv("TMPDIR", tmpDir.c_str(), 1);
  struct Case {
    std::filesystem::path log;
    std::filesystem::path folder;
  } cases[] = {
      {logDir / "run.log", logDir},
      {tmpDir / "link.log", logDir},
      {"/dev/null", tmpDir},
      {"", tmpDir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log.string());
    platform::SpoolFile spool;
    ASSERT_TRUE(platform::openSpoolFile(platform::utf8ToWideText(c.log.string()), spool));
    EXPECT_EQ(folderOf(spool), c.folder);
    platform::closeSpool(spool);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logDir), {}), 1);
  setenv("TMPDIR", (tmpDir / "missing").c_str(), 1);
  platform::SpoolFile none;
  EXPECT_FALSE(platform::openSpoolFile(L"", none));
  if (saved != nullptr) {
    setenv("TMPDIR", savedValue.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
