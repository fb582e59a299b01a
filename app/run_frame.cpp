#include "app/run_frame.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run_outputs.h"
#include "app/walk.h"
#include "locate/module_search.h"
#include "locate/paths.h"
#include "platform/log_file.h"
#include "platform/standard_output.h"
#include "report/html_report.h"
#include "report/json_report.h"
#include "report/report_lines.h"
#include "report/report_log.h"
#include "report/run_record.h"
#include "report/utf8_text.h"

namespace {

constexpr char kToolVersion[] = TAVRENIK_VERSION;

void printError(const std::wstring& message) {
  std::fputs(toUtf8(L"tavrenik: " + message + L"\n" + optionsUsageLine()).c_str(), stderr);
}

// For --help and --version: 0, or 3 when standard output takes nothing.
int printText(const std::wstring& text) {
  std::string bytes;
  appendUtf8(bytes, text, platform::textLineEnd());
  bool written = platform::prepareStandardOutput() && platform::writeStandardOutput(bytes.data(), bytes.size());
  return written ? 0 : 3;
}

// Writes the report from the banner on and returns the run's status.
int reportRun(const std::wstring& targetPath, const Options& options, const ModuleSearch& search,
              ReportLog& log, RunRecord* record) {
  const std::wstring timestamp = timestampNow();
  writeBannerLine(log, timestamp);
  if (record) record->timestamp = timestamp;
  writeTargetLine(log, targetPath);
  if (!isRegularFile(targetPath)) {
    writeNotFoundLine(log);
    return 4;
  }
  const std::wstring exeDir = parentDir(targetPath);
  writeDirectoryLine(log, exeDir);
  if (record) record->exeDir = exeDir;
  const std::wstring optionsText = reportedOptionsText(options);
  if (!optionsText.empty()) writeOptionsLine(log, optionsText);
  if (search.systemDir && !isDirectory(*search.systemDir)) writeSystemDirNoteLine(log, *search.systemDir);
  return walkDependencies(targetPath, exeDir, log, search, record, options.exports);
}

int runCheck(const CommandLine& line) {
  const Options& options = line.options;
  const std::wstring targetPath = fullPath(line.operands[0]);
  ModuleSearch search;
  search.defaultSearch = !options.clean;
  if (options.systemDir) search.systemDir = systemDirectoryFrom(*options.systemDir);

  // Every output is opened before anything is written, so that a run that
  // cannot write one writes nothing. The page goes the JSON document's way.
  JsonOutput json;
  JsonOutput html;
  auto abandonDocuments = [&](bool withHtml) {
    if (options.jsonFile) abandonJsonOutput(json);
    if (withHtml && options.htmlFile) abandonJsonOutput(html);
  };
  if (options.jsonFile && !openJsonOutput(*options.jsonFile, json)) return 3;
  if (options.htmlFile && !openJsonOutput(*options.htmlFile, html)) {
    abandonDocuments(false);
    return 3;
  }
  ReportLog log;
  bool opened = false;
  if (options.toStandardOutput) {
    opened = openReportOnStandardOutput(log);
  } else {
    const bool given = line.operands.size() >= 2;
    const std::wstring logPath = given ? line.operands[1] : platform::defaultLogPath();
    // A report appended to an executable image would break it: LOG and
    // TARGET swapped, or an option an older tavrenik does not know.
    opened = !isImageFile(logPath) &&
             (given ? openReportLog(logPath, log) : openDefaultReportLog(logPath, log));
  }
  if (!opened) {
    abandonDocuments(true);
    return 3;
  }

  RunRecord record;
  RunRecord* kept = options.jsonFile || options.htmlFile ? &record : nullptr;
  if (kept) {
    record.target = targetPath;
    record.systemDirOption = options.systemDir;
    record.clean = options.clean;
    record.exports = options.exports;
    record.reportedOptions = reportedOptionsText(options);
    record.systemDir = systemDirectoryOf(search);
    record.systemDirExists = !record.systemDir.empty() && isDirectory(record.systemDir);
  }
  int status = reportRun(targetPath, options, search, log, kept);
  // Any failed write of the report means no complete report was written.
  if (!closeReportLog(log)) status = 3;
  if (kept) {
    record.status = status;
    // Both documents carry the run's status, whatever becomes of the other.
    if (options.jsonFile && !finishJsonOutput(json, runJson(record, kToolVersion))) status = 3;
    if (options.htmlFile && !finishJsonOutput(html, runHtml(record, kToolVersion))) status = 3;
  }
  return status;
}

}  // namespace

int runFrame(int argc, wchar_t** argv) {
  if (argc < 2 || argv[1] == nullptr) {
    std::fputs("usage: tavrenik TARGET [LOG]\n", stderr);
    return 2;
  }
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  const CommandLine line = parseCommandLine(arguments);
  if (!line.error.empty()) {
    printError(line.error);
    return 2;
  }
  if (line.options.help) return printText(helpText(platform::defaultLogPath()));
  if (line.options.version) return printText(L"tavrenik " TAVRENIK_VERSION "\n");
  return runCheck(line);
}
