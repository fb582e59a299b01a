#include "app/run_frame.h"

#include <cstdio>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "app/folder_run.h"
#include "app/loader_run.h"
#include "app/options.h"
#include "app/profile_capture.h"
#include "app/run_outputs.h"
#include "app/standard_error.h"
#include "app/walk.h"
#include "image/import_names.h"
#include "locate/module_search.h"
#include "locate/paths.h"
#include "platform/file_identity.h"
#include "platform/log_file.h"
#include "platform/output_file.h"
#include "platform/standard_output.h"
#include "platform/text.h"
#include "profile/reader.h"
#include "report/html_report.h"
#include "report/json_report.h"
#include "report/report_lines.h"
#include "report/report_log.h"
#include "report/run_record.h"

namespace {

constexpr char kToolVersion[] = TAVRENIK_VERSION;

// For --help and --version: 0, or 3 when standard output takes nothing.
int printText(const std::wstring& text) {
  std::string bytes;
  platform::appendUtf8(bytes, text, platform::textLineEnd());
  bool written = platform::prepareStandardOutput() && platform::writeStandardOutput(bytes.data(), bytes.size());
  return written ? kStatusAllFound : kStatusOutputFailed;
}

// Writes the report from the banner on and returns the run's status.
int reportRun(const std::wstring& targetPath, const Options& options, const ModuleSearch& search,
              SystemProfile* profile, ReportLog& log, RunRecord* record) {
  const std::wstring timestamp = timestampNow();
  writeBannerLine(log, timestamp);
  if (record) record->timestamp = timestamp;
  writeTargetLine(log, targetPath);
  if (options.folder) return reportFolderRun(targetPath, options, search, profile, log, record);
  if (!isRegularFile(targetPath)) {
    writeNotFoundLine(log);
    return kStatusNoTarget;
  }
  const std::wstring exeDir = parentDir(targetPath);
  writeDirectoryLine(log, exeDir);
  if (record) record->exeDir = exeDir;
  const std::wstring optionsText = reportedOptionsText(options);
  if (!optionsText.empty()) writeOptionsLine(log, optionsText);
  if (profile == nullptr && search.systemDir && !isDirectory(*search.systemDir))
    writeSystemDirNoteLine(log, *search.systemDir);
  LoaderRun loader;
  return walkDependencies(targetPath, exeDir, log, search,
                          WalkOptions{record, options.exports, options.apiSets, profile,
                                      options.loader ? &loader : nullptr});
}

// Identities of the files a document must never replace.
void addIdentity(const std::wstring& path, std::vector<platform::FileIdentity>& files) {
  const platform::PathFacts facts = platform::pathFacts(path);
  if (facts.identified) files.push_back(facts.identity);
}

// A run's outputs: the report's log and the documents asked for, each opened
// before anything is written, so that a run that cannot write one writes
// nothing.
struct RunOutputs {
  struct Document {
    const wchar_t* option;
    const std::optional<std::wstring>& path;
    DocumentOutput out;
  };
  // The page goes the JSON document's way.
  Document documents[2];
  std::vector<platform::FileIdentity> runFiles;  // what no document may replace
  ReportLog log;

  explicit RunOutputs(const Options& options)
      : documents{{L"--json", options.jsonFile, {}}, {L"--html", options.htmlFile, {}}} {}
  bool anyDocument() const { return documents[0].path || documents[1].path; }
  void abandonDocuments(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (documents[i].path) abandonDocumentOutput(documents[i].out);
    }
  }
};

// Opens the documents, then the log; 0, or the status to end with once
// standard error has said why.
int openOutputs(const CommandLine& line, const std::wstring& targetPath, RunOutputs& outputs) {
  const Options& options = line.options;
  const bool logGiven = !options.toStandardOutput && line.operands.size() >= 2;
  const std::wstring logPath = options.toStandardOutput ? std::wstring()
                               : logGiven               ? line.operands[1]
                                                        : platform::defaultLogPath();
  std::wstring error;
  if (outputs.anyDocument()) {
    if (!logPath.empty()) addIdentity(logPath, outputs.runFiles);
    addIdentity(targetPath, outputs.runFiles);
    if (options.profile) addIdentity(*options.profile, outputs.runFiles);
  }
  for (size_t i = 0; i < std::size(outputs.documents); ++i) {
    RunOutputs::Document& document = outputs.documents[i];
    if (document.path && !openDocumentOutput(document.option, *document.path, outputs.runFiles, document.out, error)) {
      printMessage(error);
      outputs.abandonDocuments(i);
      return kStatusOutputFailed;
    }
  }
  // The same text for both is refused with the options; other spellings of
  // one file only the file system can tell.
  if (options.jsonFile && options.htmlFile &&
      documentsShareAFile(outputs.documents[0].out, outputs.documents[1].out)) {
    printMessage(L"--json and --html name the same file: " + *options.htmlFile);
    outputs.abandonDocuments(std::size(outputs.documents));
    return kStatusBadUsage;
  }
  ReportLog& log = outputs.log;
  bool opened = false;
  if (options.toStandardOutput) {
    opened = openReportOnStandardOutput(log);
  } else {
    // A report appended to an executable image would break it: LOG and
    // TARGET swapped, or an option an older tavrenik does not know. A name
    // the system takes for a device would send it to a port, or nowhere.
    opened = !isImageFile(logPath) && !namesDeviceUnawares(logPath) &&
             (logGiven ? openReportLog(logPath, log) : openDefaultReportLog(logPath, log));
  }
  if (opened && outputs.anyDocument()) {
    // The log may have been created just now under a document's name.
    platform::FileIdentity logIdentity;
    if (platform::fileIdentityOf(log.file, logIdentity)) outputs.runFiles.push_back(logIdentity);
    for (RunOutputs::Document& document : outputs.documents) {
      if (opened && document.path && !documentSpareRunFiles(document.out, outputs.runFiles, nullptr, error)) {
        printMessage(error);
        opened = false;
      }
    }
  }
  if (!opened) {
    outputs.abandonDocuments(std::size(outputs.documents));
    return kStatusOutputFailed;
  }
  return 0;
}

// What the documents say of the run besides its lines.
void fillRecord(RunRecord& record, const Options& options, const std::wstring& targetPath,
                const ModuleSearch& search, const SystemProfile* profile) {
  record.target = targetPath;
  record.systemDirOption = options.systemDir;
  record.profileOption = options.profile;
  record.clean = options.clean || options.profile;
  record.exports = options.exports;
  record.apiSets = options.apiSets;
  record.loader = options.loader;
  record.reportedOptions = reportedOptionsText(options);
  record.systemDir = systemDirectoryOf(search);
  record.systemDirExists = !record.systemDir.empty() && isDirectory(record.systemDir);
  if (profile) {
    record.systemDir = profile->folder;
    record.systemDirExists = true;
  }
}

// Writes each document and puts it in place; returns the run's status, 3
// when one could not be.
int finishDocuments(RunOutputs& outputs, RunRecord& record, int status) {
  record.status = status;
  // Both documents carry the run's status, whatever becomes of the other.
  const DocumentWriter writers[] = {
      [&](const DocumentSink& sink) { return writeRunJson(record, kToolVersion, sink); },
      [&](const DocumentSink& sink) { return writeRunHtml(record, kToolVersion, sink); }};
  std::wstring error;
  for (size_t i = 0; i < std::size(outputs.documents); ++i) {
    RunOutputs::Document& document = outputs.documents[i];
    if (!document.path) continue;
    // Checked again at the end: the run has read modules, and any of them
    // may lie at the document's path.
    if (!documentSpareRunFiles(document.out, outputs.runFiles, &record, error)) {
      abandonDocumentOutput(document.out);
      printMessage(error);
      status = kStatusOutputFailed;
    } else if (!finishDocumentOutput(document.out, writers[i], error)) {
      printMessage(error);
      status = kStatusOutputFailed;
    }
  }
  return status;
}

int runCheck(const CommandLine& line) {
  const Options& options = line.options;
  const std::wstring targetPath = fullPath(line.operands[0]);
  ModuleSearch search;
  search.defaultSearch = !options.clean;
  if (options.systemDir) search.systemDir = systemDirectoryFrom(*options.systemDir);
  // A profile describes a machine on which nothing else is installed, and
  // stands for its system directory: no folder of this machine is one.
  SystemProfile profile;
  if (options.profile) {
    std::string problem;
    if (!readProfile(*options.profile, ProfileParts{options.apiSets, options.exports}, profile, problem)) {
      printMessage(L"profile " + *options.profile + L": " + platform::utf8ToWide(problem));
      return kStatusBadUsage;
    }
    search.defaultSearch = false;
    search.systemDir = std::wstring();
  }
  SystemProfile* profileInUse = options.profile ? &profile : nullptr;

  RunOutputs outputs(options);
  if (const int stopped = openOutputs(line, targetPath, outputs)) return stopped;
  RunRecord record;
  RunRecord* kept = outputs.anyDocument() ? &record : nullptr;
  if (kept) fillRecord(record, options, targetPath, search, profileInUse);
  int status = reportRun(targetPath, options, search, profileInUse, outputs.log, kept);
  // A table read on demand may show the profile bad: the run then ends as
  // one whose profile was found bad when read.
  if (profileInUse && !profileProblem(profile).empty()) {
    discardReportLog(outputs.log);
    outputs.abandonDocuments(std::size(outputs.documents));
    printMessage(L"profile " + *options.profile + L": " + platform::utf8ToWide(profileProblem(profile)));
    return kStatusBadUsage;
  }
  // Any failed write of the report means no complete report was written.
  if (!closeReportLog(outputs.log)) status = kStatusOutputFailed;
  return kept ? finishDocuments(outputs, record, status) : status;
}

}  // namespace

int runFrame(int argc, wchar_t** argv) {
  if (argc < 2 || argv[1] == nullptr) {
    std::fputs("usage: tavrenik TARGET [LOG]\n", stderr);
    return kStatusBadUsage;
  }
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  const CommandLine line = parseCommandLine(arguments);
  if (!line.error.empty()) {
    printMessage(line.error, optionsUsageLine());
    return kStatusBadUsage;
  }
  if (line.options.help) return printText(helpText(platform::defaultLogPath()));
  if (line.options.version) return printText(L"tavrenik " TAVRENIK_VERSION "\n");
  if (line.options.saveProfile) return saveProfile(line.options, kToolVersion);
  return runCheck(line);
}

int withOutOfMemoryReported(const std::function<int()>& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    std::fputs("tavrenik: out of memory\n", stderr);
    std::fflush(stderr);
    return kStatusOutputFailed;
  }
}
