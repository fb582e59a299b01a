#include "app/profile_capture.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "app/run_memo.h"
#include "app/run_outputs.h"
#include "app/standard_error.h"
#include "image/api_set_file.h"
#include "image/file_version.h"
#include "image/import_names.h"
#include "image/machine.h"
#include "locate/module_search.h"
#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "pe/headers.h"
#include "platform/file_system.h"
#include "platform/mapped_image.h"
#include "platform/profile_io.h"
#include "platform/text.h"
#include "profile/model.h"
#include "profile/names.h"
#include "profile/writer.h"
#include "report/report_lines.h"
#include "report/report_log.h"

namespace {

// The facts of the file at `path` exactly as a run's found line and the
// --exports check read them (the found line's mapping, then the exports by
// one of their own, as a run that needs them only later): false when the
// system will not map it.
struct CapturedModule {
  uint16_t machine = 0;
  std::string version;
  std::shared_ptr<const pe::ExportTable> exports;
};

bool captureModule(const std::wstring& path, CapturedModule& module) {
  FileRecord file;
  readFile(path, {}, file);
  if (file.mapError) return false;
  readExports(path, file);
  module.machine = file.machine;
  module.version = std::move(file.version);
  module.exports = std::move(file.exports);
  return true;
}

// Progress on standard error once a capture has taken a second, at most once
// a second.
struct Progress {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last = start;
  void tell(size_t done, size_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - start < std::chrono::seconds(1) || now - last < std::chrono::seconds(1)) return;
    last = now;
    printMessage(std::to_wstring(done) + L" of " + std::to_wstring(total) + L" files read");
  }
};

bool endsWithGz(const std::wstring& path) {
  return path.size() >= 3 && pe::asciiLower(path.substr(path.size() - 3)) == L".gz";
}

}  // namespace

int saveProfile(const Options& options, const char* toolVersion) {
  const std::wstring folder =
      options.systemDir ? systemDirectoryFrom(*options.systemDir) : systemDirectoryOf(ModuleSearch{});
  std::vector<std::wstring> names;
  size_t unnamed = 0, refused = 0;
  if (folder.empty() || !isDirectory(folder) || !platform::listFolderFiles(folder, names)) {
    printMessage(L"cannot list the system directory: " + (options.systemDir ? *options.systemDir : folder));
    return kStatusBadUsage;
  }
  // The profile's order, with names equal but for A-Z case in byte order: the
  // same folder gives the same document, and a run picks among such names as
  // a search of the folder does.
  std::vector<std::pair<std::string, std::wstring>> sorted;
  sorted.reserve(names.size());
  for (std::wstring& name : names) {
    std::string utf8 = platform::toUtf8(name);
    // A name without a UTF-8 form of its own has no text a profile could hold.
    if (platform::utf8ToWide(utf8) != name) {
      ++unnamed;
      continue;
    }
    // The reader's own rule: a name it would refuse is left out, so that a
    // capture never writes a profile it cannot read.
    if (profileNameProblem(utf8) != nullptr) {
      ++refused;
      continue;
    }
    sorted.emplace_back(std::move(utf8), std::move(name));
  }
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    const int order = compareFolded(a.first, b.first);
    return order != 0 ? order < 0 : a.first < b.first;
  });

  DocumentOutput out;
  std::wstring error;
  if (!openDocumentOutput(L"--save-profile", *options.saveProfile, {}, out, error)) {
    printMessage(error);
    return kStatusOutputFailed;
  }

  SystemProfile profile;
  profile.folder = folder;
  profile.separator = platform::pathSeparator();
  profile.tool = std::string("tavrenik ") + toolVersion;
  profile.captured = platform::toUtf8(timestampNow());
  std::wstring windows;
  if (platform::windowsVersionText(windows) && profileWindowsTextFits(windows)) profile.windows = windows;
  std::vector<std::wstring> known;
  if (platform::knownDllNames(known) && profileKnownDllsFit(known)) profile.knownDlls = known;

  RunRecord read;  // the files read, which the profile must not replace
  size_t notImages = 0;
  Progress progress;
  for (size_t i = 0; i < sorted.size(); ++i) {
    progress.tell(i, sorted.size());
    CapturedModule module;
    const std::wstring path = joinPath(folder, sorted[i].second);
    if (!captureModule(path, module)) {
      ++notImages;
      continue;
    }
    read.modules.push_back({path, std::nullopt, {}, {}});
    if (profile.modules.size() == kMaxProfileModules ||
        !addProfileModule(profile, sorted[i].first, module.machine, module.version, std::move(module.exports))) {
      abandonDocumentOutput(out);
      printMessage(L"too many images in " + folder + L" for a profile (at most " +
                   std::to_wstring(kMaxProfileModules) + L")");
      return kStatusBadUsage;
    }
  }
  pe::ApiSetSchema schema;
  if (loadApiSetSchema(joinPath(folder, kApiSetSchemaFile), schema)) profile.apiSetSchema = std::move(schema);

  if (!documentSpareRunFiles(out, {}, &read, error)) {
    abandonDocumentOutput(out);
    printMessage(error);
    return kStatusOutputFailed;
  }
  const bool gzip = endsWithGz(*options.saveProfile);
  if (!finishDocumentOutput(
          out, [&](const DocumentSink& sink) { return writeProfile(profile, gzip, sink); }, error)) {
    printMessage(error);
    return kStatusOutputFailed;
  }
  std::wstring summary = L"profile of " + folder + L": " + std::to_wstring(profile.modules.size()) + L" images";
  summary += profile.apiSetSchema ? L", API-set schema version " + std::to_wstring(profile.apiSetSchema->version)
                                  : std::wstring(L", no API-set schema");
  summary += L"; left out: " + std::to_wstring(notImages) + L" files that are not images";
  if (refused > 0) summary += L", " + std::to_wstring(refused) + L" names a profile cannot hold";
  if (unnamed > 0) summary += L", " + std::to_wstring(unnamed) + L" names that are not text";
  printMessage(summary);
  return kStatusAllFound;
}
