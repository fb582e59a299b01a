#include "app/run_frame.h"

#include <cstdio>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/folder_run.h"
#include "app/loader_run.h"
#include "app/options.h"
#include "app/profile_capture.h"
#include "app/run_outputs.h"
#include "app/walk.h"
#include "image/import_names.h"
#include "locate/module_search.h"
#include "locate/paths.h"
#include "platform/file_identity.h"
#include "platform/log_file.h"
#include "platform/output_file.h"
#include "platform/standard_output.h"
#include "profile/reader.h"
#include "report/html_report.h"
#include "report/json_report.h"
#include "report/report_lines.h"
#include "report/report_log.h"
#include "report/run_record.h"
#include "report/utf8_text.h"

namespace {

constexpr char kToolVersion[] = TAVRENIK_VERSION;

void printError(const std::wstring& message) {
  std::fputs(toUtf8(L"tavrenik: " + shownText(message) + L"\n" + optionsUsageLine()).c_str(), stderr);
}

// A run's own complaint about an output, on standard error.
void printMessage(const std::wstring& message) { std::fputs(toUtf8(L"tavrenik: " + shownText(message) + L"\n").c_str(), stderr); }

// For --help and --version: 0, or 3 when standard output takes nothing.
int printText(const std::wstring& text) {
  std::string bytes;
  appendUtf8(bytes, text, platform::textLineEnd());
  bool written = platform::prepareStandardOutput() && platform::writeStandardOutput(bytes.data(), bytes.size());
  return written ? 0 : 3;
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
    return 4;
  }
  const std::wstring exeDir = parentDir(targetPath);
  writeDirectoryLine(log, exeDir);
  if (record) record->exeDir = exeDir;
  const std::wstring optionsText = reportedOptionsText(options);
  if (!optionsText.empty()) writeOptionsLine(log, optionsText);
  if (profile == nullptr && search.systemDir && !isDirectory(*search.systemDir))
    writeSystemDirNoteLine(log, *search.systemDir);
  LoaderRun loader;
  return walkDependencies(targetPath, exeDir, log, search, record, options.exports, options.apiSets, profile,
                          options.loader ? &loader : nullptr);
}

// Identities of the files a document must never replace.
void addIdentity(const std::wstring& path, std::vector<platform::FileIdentity>& files) {
  const platform::PathFacts facts = platform::pathFacts(path);
  if (facts.identified) files.push_back(facts.identity);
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
      printMessage(L"profile " + *options.profile + L": " + utf8ToWide(problem));
      return 2;
    }
    search.defaultSearch = false;
    search.systemDir = std::wstring();
  }
  SystemProfile* profileInUse = options.profile ? &profile : nullptr;
  const bool logGiven = !options.toStandardOutput && line.operands.size() >= 2;
  const std::wstring logPath = options.toStandardOutput ? std::wstring()
                               : logGiven               ? line.operands[1]
                                                        : platform::defaultLogPath();

  // Every output is opened before anything is written, so that a run that
  // cannot write one writes nothing. The page goes the JSON document's way.
  struct Document {
    const wchar_t* option;
    const std::optional<std::wstring>& path;
    DocumentOutput out;
  };
  Document documents[] = {{L"--json", options.jsonFile, {}}, {L"--html", options.htmlFile, {}}};
  auto abandonDocuments = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (documents[i].path) abandonDocumentOutput(documents[i].out);
    }
  };
  std::vector<platform::FileIdentity> runFiles;
  std::wstring error;
  if (options.jsonFile || options.htmlFile) {
    if (!logPath.empty()) addIdentity(logPath, runFiles);
    addIdentity(targetPath, runFiles);
    if (options.profile) addIdentity(*options.profile, runFiles);
  }
  for (size_t i = 0; i < std::size(documents); ++i) {
    Document& document = documents[i];
    if (document.path && !openDocumentOutput(document.option, *document.path, runFiles, document.out, error)) {
      printMessage(error);
      abandonDocuments(i);
      return 3;
    }
  }
  // The same text for both is refused with the options; other spellings of
  // one file only the file system can tell.
  if (options.jsonFile && options.htmlFile && documentsShareAFile(documents[0].out, documents[1].out)) {
    printMessage(L"--json and --html name the same file: " + *options.htmlFile);
    abandonDocuments(std::size(documents));
    return 2;
  }
  ReportLog log;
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
  if (opened && (options.jsonFile || options.htmlFile)) {
    // The log may have been created just now under a document's name.
    platform::FileIdentity logIdentity;
    if (platform::fileIdentityOf(log.file, logIdentity)) runFiles.push_back(logIdentity);
    for (Document& document : documents) {
      if (opened && document.path && !documentSpareRunFiles(document.out, runFiles, nullptr, error)) {
        printMessage(error);
        opened = false;
      }
    }
  }
  if (!opened) {
    abandonDocuments(std::size(documents));
    return 3;
  }

  RunRecord record;
  RunRecord* kept = options.jsonFile || options.htmlFile ? &record : nullptr;
  if (kept) {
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
    if (profileInUse) {
      record.systemDir = profile.folder;
      record.systemDirExists = true;
    }
  }
  int status = reportRun(targetPath, options, search, profileInUse, log, kept);
  // A table read on demand may show the profile bad: the run then ends as
  // one whose profile was found bad when read.
  if (profileInUse && !profileProblem(profile).empty()) {
    discardReportLog(log);
    abandonDocuments(std::size(documents));
    printMessage(L"profile " + *options.profile + L": " + utf8ToWide(profileProblem(profile)));
    return 2;
  }
  // Any failed write of the report means no complete report was written.
  if (!closeReportLog(log)) status = 3;
  if (kept) {
    record.status = status;
    // Both documents carry the run's status, whatever becomes of the other.
    const DocumentWriter writers[] = {
        [&](const DocumentSink& sink) { return writeRunJson(record, kToolVersion, sink); },
        [&](const DocumentSink& sink) { return sink(runHtml(record, kToolVersion)); }};
    for (size_t i = 0; i < std::size(documents); ++i) {
      Document& document = documents[i];
      if (!document.path) continue;
      // Checked again at the end: the run has read modules, and any of them
      // may lie at the document's path.
      if (!documentSpareRunFiles(document.out, runFiles, &record, error)) {
        abandonDocumentOutput(document.out);
        printMessage(error);
        status = 3;
      } else if (!finishDocumentOutput(document.out, writers[i], error)) {
        printMessage(error);
        status = 3;
      }
    }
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
  if (line.options.saveProfile) return saveProfile(line.options, kToolVersion);
  return runCheck(line);
}

int withOutOfMemoryReported(const std::function<int()>& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    std::fputs("tavrenik: out of memory\n", stderr);
    std::fflush(stderr);
    return 3;
  }
}
