#include <gtest/gtest.h>

#include "report/report_log.h"

// A full disk: the writes fail after the open succeeded, and nothing crashes.
TEST(ReportLogPosix, WritesThatFailAreIgnored) {
  ReportLog log;
  ASSERT_TRUE(openReportLog(L"/dev/full", log));
  writeText(log, std::wstring(kReportBufferSize + 10, L'x'));
  writeText(log, L"more\n");
  closeReportLog(log);
  EXPECT_EQ(log.file.handle, -1);
}
