#include "app/run_frame.h"

#include "app/walk.h"

#include <cstdio>
#include <string>

#include "locate/paths.h"
#include "platform/log_file.h"
#include "report/report_lines.h"
#include "report/report_log.h"

int runFrame(int argc, wchar_t** argv) {
  if (argc < 2 || argv[1] == nullptr) {
    std::fputs("usage: tavrenik TARGET [LOG]\n", stderr);
    return 2;
  }
  const std::wstring targetPath = fullPath(argv[1]);
  const std::wstring logPath = argc >= 3 && argv[2] != nullptr ? std::wstring(argv[2])
                                                               : platform::defaultLogPath();
  ReportLog log;
  if (!openReportLog(logPath, log)) return 3;

  writeBannerLine(log, timestampNow());
  writeTargetLine(log, targetPath);
  if (!isRegularFile(targetPath)) {
    writeNotFoundLine(log);
    return closeReportLog(log) ? 4 : 3;
  }
  const std::wstring exeDir = parentDir(targetPath);
  writeDirectoryLine(log, exeDir);
  int status = walkDependencies(targetPath, exeDir, log);
  return closeReportLog(log) ? status : 3;
}
