#include <gtest/gtest.h>

#include "report/report_log.h"

// A full disk: the writes fail after the open succeeded, nothing crashes, and
// closing says the report is not whole.
TEST(ReportLogPosix, WritesThatFailAreReportedWhenClosing) {
  ReportLog log;
  ASSERT_TRUE(openReportLog(L"/dev/full", log));
  writeText(log, std::wstring(kReportBufferSize + 10, L'x'));
  writeText(log, L"more\n");
  EXPECT_FALSE(closeReportLog(log));
  EXPECT_EQ(log.file.handle, -1);

  ASSERT_TRUE(openReportLog(L"/dev/null", log));
  writeText(log, L"gone\n");
  EXPECT_TRUE(closeReportLog(log));
}
