/*
 * Runs the check over a whole folder. It scans the folder for images, reads each one once into the
 * shared memo, chooses the roots, then walks from each root with that root's search rule and sums
 * the tallies into one summary and one status. The WalkShared state is started once and reused by
 * every walk. Before each walk, its plugin host and name scope are set. Roots of a machine other
 * than x64 are reported but not walked.
 */
#include "app/folder_run.h"

#include <map>
#include <utility>
#include <vector>

#include "app/exit_status.h"
#include "app/folder_roots.h"
#include "app/folder_scan.h"
#include "app/folder_progress.h"
#include "app/loader_run.h"
#include "app/module_key.h"
#include "app/walk.h"
#include "image/machine.h"
#include "locate/paths.h"
#include "report/report_lines.h"

namespace {

// Where a root's names are searched for; roots with the same folders share
// what was found.
ModuleSearch rootSearch(const ModuleSearch& search, const std::wstring& exeDir, const std::wstring& hostDir) {
  ModuleSearch rule = search;
  rule.defaultSearch = false;  // as --clean: no current directory, no PATH
  // The host's folder is added only when its module key differs from the plugin's own folder, so
  // one folder is not searched twice.
  if (moduleKey(hostDir) != moduleKey(exeDir)) rule.moreDirs.push_back(hostDir);
  return rule;
}

std::string scopeKey(const std::wstring& exeDir, const ModuleSearch& search) {
  std::string key = packPath(exeDir);
  // The exe folder and each extra folder are joined with NUL separators, then a marker for default
  // search is appended, so two roots whose searches match get the same key.
  for (const std::wstring& dir : search.moreDirs) key += '\0' + packPath(dir);
  return key + (search.defaultSearch ? "\1" : "\2");
}

void addTally(SummaryRecord& summary, const WalkTally& tally) {
  summary.missing += tally.missing;
  summary.archMismatch += tally.archMismatch;
  summary.scannedModules += tally.scanned;
}

}  // namespace

int reportFolderRun(const std::wstring& dir, const Options& options, const ModuleSearch& search,
                    SystemProfile* profile, ReportLog& log, RunRecord* record) {
  if (record) record->folder = true;
  if (!isDirectory(dir)) {
    writeFolderNotFoundLine(log);
    return kStatusNoTarget;
  }
  writeOptionsLine(log, reportedOptionsText(options));
  // The system directory is checked only without a profile; with one, the profile stands for that
  // directory.
  if (profile == nullptr && search.systemDir && !isDirectory(*search.systemDir))
    writeSystemDirNoteLine(log, *search.systemDir);
  WalkShared shared;
  LoaderRun loader;
  startWalks(shared, search, log, WalkOptions{record, options.exports, options.apiSets, profile,
                                               options.loader ? &loader : nullptr});
  shared.hostLines = true;
  // Every module of the folder a root reaches is followed, wherever it lies
  // in the folder.
  shared.memo.scannedUnder = moduleKey(fullPath(dir));

  FolderProgress progress;
  FolderScan scan;
  // A file named as images are is read for the run at once; the read below
  // then finds it done.
  auto readAsImage = [&](const std::wstring& path, FolderImage& image, platform::FileIdentity& identity) {
    const FileRecord* file = keepFolderImage(shared.memo, path);
    // Returning false leaves the file to the scan's own read of its first bytes.
    if (file == nullptr || !file->kept->identity) return false;
    image = {path, file->kept->machine, !file->kept->dll};
    identity = *file->kept->identity;
    return true;
  };
  scanFolder(
      dir, scan, [&](const FolderScan& so) { showFolderProgress(progress, so.entries, 0, 0); }, readAsImage);
  for (const std::wstring& note : scan.notes) writeNoteLine(log, note);
  if (record) record->folderNotes = scan.notes;

  // Each image is read once, for the roots and for every walk that reaches it.
  std::vector<LocatedModule*> files;
  std::vector<const pe::ImportNameList*> imports;
  for (const FolderImage& image : scan.images) {
    LocatedModule& file = keepFolderFile(shared.memo, image.path);
    files.push_back(&file);
    // A file that kept nothing gives a null import list, which folderRoots treats as importing
    // nothing.
    imports.push_back(file.file->kept ? &file.file->kept->names : nullptr);
    showFolderProgress(progress, scan.entries, files.size(), 0);
  }
  const std::vector<FolderRoot> roots = folderRoots(scan.images, imports);

  std::map<std::string, size_t> scopes;
  SummaryRecord total;
  WalkTally all;
  size_t walked = 0;
  for (const FolderRoot& root : roots) {
    const FolderImage& image = scan.images[root.image];
    writeRootLine(log, image.path);
    RootRecord kept;
    kept.path = image.path;
    kept.machine = machineName(image.machine);
    kept.plugin = root.plugin;
    ++walked;
    // A root of another machine still counts in walked and is recorded unchecked, but no walk
    // starts from it.
    if (image.machine != kMachineX64) {
      writeOtherMachineLine(log, machineName(image.machine));
      if (record) record->roots.push_back(std::move(kept));
      continue;
    }
    kept.checked = true;
    const std::wstring exeDir = parentDir(image.path);
    ModuleSearch rule = search;
    if (root.plugin) {
      kept.host = root.host ? scan.images[*root.host].path : std::wstring();
      // A plugin with no host among the images searches the scanned folder itself in place of a
      // host's folder.
      rule = rootSearch(search, exeDir, root.host ? parentDir(kept.host) : dir);
      kept.searchedDirs.push_back(exeDir);
      kept.searchedDirs.insert(kept.searchedDirs.end(), rule.moreDirs.begin(), rule.moreDirs.end());
      writePluginRuleLine(log, kept.host, kept.searchedDirs);
    }
    // The loader's order differs for a plugin (its own folder, its host's,
    // the system directory) and an EXE.
    const std::string key = scopeKey(exeDir, rule) + (options.loader && root.plugin ? "\3" : "");
    shared.pluginHost = root.plugin ? kept.host : std::wstring();
    // The scope number is the key's index in order of first use, since try_emplace keeps an
    // existing number. For example, the first key gets 0, a new second key gets 1, and a repeat of
    // the first gets 0 again. The NUL ends the prefix.
    shared.memo.nameScope = std::to_string(scopes.try_emplace(key, scopes.size()).first->second) + '\0';
    forgetScans(shared.memo);
    RunRecord walkRecord;
    WalkTally tally;
    walkFrom(shared, *files[root.image], exeDir, rule, log, record ? &walkRecord : nullptr, tally, !root.plugin);
    addTally(total, tally);
    // all also gathers unreadable modules and missing exports, which addTally does not carry into
    // the summary.
    all.missing += tally.missing;
    all.archMismatch += tally.archMismatch;
    all.unreadable += tally.unreadable;
    all.missingExports += tally.missingExports;
    showFolderProgress(progress, scan.entries, files.size(), walked);
    if (!record) continue;
    kept.modules = std::move(walkRecord.modules);
    addTally(kept.summary, tally);
    // Missing exports are recorded only with --exports; otherwise the field keeps its default.
    if (options.exports) kept.summary.missingExports = tally.missingExports;
    record->roots.push_back(std::move(kept));
  }
  endFolderProgress(progress);
  if (options.exports) total.missingExports = all.missingExports;
  writeFolderSummaryLine(log, total.missing, total.archMismatch, total.scannedModules, total.missingExports,
                         roots.size());
  writeEndLine(log);
  if (record) record->summary = total;
  // Status 1 if any root's tally failed, else 0.
  return all.failed() ? kStatusProblems : kStatusAllFound;
}
