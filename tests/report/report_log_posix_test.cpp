#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "report/report_log.h"
#include "tests/support/temp_dir.h"

// A full disk: the writes fail after the open succeeded, nothing crashes, and
// closing says the report is not whole.
TEST(ReportLogPosix, WritesThatFailAreReportedWhenClosing) {
  ReportLog log;
  ASSERT_TRUE(openReportLog(L"/dev/full", log));
  writeText(log, std::wstring(kReportBufferSize + 10, L'x'));
  writeText(log, L"more\n");
  EXPECT_FALSE(closeReportLog(log));
  EXPECT_FALSE(platform::isOpen(log.file));

  ASSERT_TRUE(openReportLog(L"/dev/null", log));
  writeText(log, L"gone\n");
  EXPECT_TRUE(closeReportLog(log));
}

// A run that dies before closing its log leaves nothing of its report there,
// however much of it was written.
TEST(ReportLogPosix, ARunThatDiesLeavesNothingInTheLog) {
  std::filesystem::path path = makeTestDir() / "report.log";
  writeTestFile(path, "earlier\n");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ReportLog log;
    if (!openReportLog(path.wstring(), log)) _exit(1);
    for (int i = 0; i < 3; ++i) writeText(log, std::wstring(kReportBufferSize, L'x'));
    _exit(0);  // no destructor, no close: as if killed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readTestFile(path), "earlier\n");
}
