#include "app/walk.h"

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/export_check.h"
#include "app/module_key.h"
#include "image/file_version.h"
#include "image/header_machine.h"
#include "image/import_names.h"
#include "image/machine.h"
#include "locate/module_search.h"
#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "pe/imports.h"
#include "platform/file_system.h"
#include "platform/mapped_image.h"
#include "report/report_lines.h"

namespace {

// A large folder pushes the same few paths over and over, and a deep one
// keeps tens of thousands waiting: each distinct path is held once, in the
// pool, and the stack refers to it.
using PathPool = std::unordered_set<std::wstring>;
using WorkStack = std::vector<const std::wstring*>;  // taken from the back
using VisitedSet = std::unordered_set<ModuleKey>;
using SeenNameSet = std::unordered_set<std::string>;

struct ScanCounters {
  int32_t missing = 0;
  int32_t archMismatch = 0;
  // Map-error lines and found lines without a machine: not in the summary,
  // but a module that cannot be loaded fails the run.
  uint64_t unreadable = 0;
};

// The machine of the image at `path`, or 0 when it cannot be read. A file
// the system will not map (another machine's image, or one cut short) may
// still name its machine in its headers.
uint16_t machineOf(const std::wstring& path) {
  uint16_t machine = 0;
  platform::MappedImage image;
  if (platform::mapImage(path, image)) {
    readMachine(image.view, machine);
    platform::unmapImage(image);
  } else {
    readFileHeaderMachine(path, machine);
  }
  return machine;
}

struct WalkContext {
  const std::wstring& exeDir;
  const ModuleKey& exeDirKey;  // of the EXE directory's full path
  uint16_t exeMachine;
  const ModuleSearch& search;
  ReportLog& log;
  RunRecord* record;  // null: nothing kept
  PathPool& pathPool;
  WorkStack& workStack;
  ScanCounters& counters;
  ExportCheckRun* exports;  // null: no --exports
};

// Looks one name up and says what became of it.
ImportRecord importOf(WalkContext& walk, const std::string& name, const std::string& folded) {
  ImportRecord entry;
  entry.name = utf8ToWide(name);
  if (isApiSetName(folded)) {
    entry.kind = ImportKind::Skip;
    return entry;
  }
  entry.locatedPath = findModule(walk.exeDir, entry.name, walk.search);
  if (entry.locatedPath.empty()) {
    entry.kind = ImportKind::Missing;
    return entry;
  }
  entry.kind = ImportKind::Found;
  uint16_t machine = machineOf(entry.locatedPath);
  entry.version = fileVersion(entry.locatedPath);
  entry.machine = machineName(machine);
  entry.unreadable = machine == 0;
  entry.mismatch = walk.exeMachine != 0 && machine != 0 && machine != walk.exeMachine;
  return entry;
}

void writeImportLine(ReportLog& log, const ImportRecord& entry) {
  switch (entry.kind) {
    case ImportKind::Skip:
      return writeSkipLine(log, entry.name);
    case ImportKind::Missing:
      return writeMissingLine(log, entry.name);
    case ImportKind::Found:
      return writeFoundLine(log, entry.name, entry.locatedPath, entry.version, entry.machine,
                            entry.mismatch);
  }
}

// Follows what lies under the EXE directory. The test is on the text: a
// sibling whose name begins with the directory's name is followed too.
void followUnderExeDir(WalkContext& walk, const std::wstring& locatedPath) {
  std::wstring absolute = fullPath(locatedPath);
  if (moduleKey(absolute).starts_with(walk.exeDirKey)) {
    walk.workStack.push_back(&*walk.pathPool.insert(std::move(absolute)).first);
  }
}

void handleName(WalkContext& walk, const std::string& name, SeenNameSet& seen) {
  std::string folded = pe::asciiLower(name);
  if (!seen.insert(folded).second) return;
  ImportRecord entry = importOf(walk, name, folded);
  if (entry.kind == ImportKind::Missing) ++walk.counters.missing;
  if (entry.mismatch) ++walk.counters.archMismatch;
  if (entry.unreadable) ++walk.counters.unreadable;
  writeImportLine(walk.log, entry);
  if (walk.exports && entry.kind == ImportKind::Found) {
    entry.missingExports = checkFoundModule(*walk.exports, walk.exeDir, walk.search, folded, entry.locatedPath);
    for (const MissingExportRecord& missing : entry.missingExports) writeMissingExportLine(walk.log, missing);
  }
  if (entry.kind == ImportKind::Found) followUnderExeDir(walk, entry.locatedPath);
  if (walk.record) walk.record->modules.back().imports.push_back(std::move(entry));
}

}  // namespace

int walkDependencies(const std::wstring& targetPath, const std::wstring& exeDir, ReportLog& log,
                     const ModuleSearch& search, RunRecord* record, bool checkExports) {
  const uint16_t exeMachine = machineOf(targetPath);
  writeExeMachineLine(log, machineName(exeMachine));
  if (record) record->exeMachine = machineName(exeMachine);

  PathPool pathPool{targetPath};
  WorkStack workStack{&*pathPool.begin()};
  VisitedSet visited;
  ScanCounters counters;
  // The EXE directory's full path is the same for every name of the run.
  const ModuleKey exeDirKey = moduleKey(fullPath(exeDir));
  ExportCheckRun exportCheck;
  WalkContext walk{exeDir,   exeDirKey, exeMachine, search,  log,
                   record,   pathPool,  workStack,  counters, checkExports ? &exportCheck : nullptr};

  while (!workStack.empty()) {
    const std::wstring modulePath = fullPath(*workStack.back());
    workStack.pop_back();
    // Visited before mapping: a module that cannot be mapped is counted
    // once and never tried again.
    if (!visited.insert(moduleKey(modulePath)).second) continue;

    platform::MappedImage image;
    if (!platform::mapImage(modulePath, image)) {
      const uint32_t error = platform::lastError();
      writeMapErrorLine(log, modulePath, error);
      ++counters.unreadable;
      if (record) record->modules.push_back({modulePath, error, {}, {}});
      continue;
    }
    uint16_t moduleMachine = 0;
    readMachine(image.view, moduleMachine);
    writeModuleLine(log, modulePath, machineName(moduleMachine));
    if (record) record->modules.push_back({modulePath, std::nullopt, machineName(moduleMachine), {}});
    pe::ImportNameList names;
    pe::collectImportNames(image.view, names);
    if (checkExports) {
      exportCheck.importerFunctions.clear();
      exportCheck.importerMachine = moduleMachine;
      collectImportedFunctions(image.view, exportCheck.importerFunctions);
    }
    // Released before its names are handled: one image mapped at a time.
    platform::unmapImage(image);

    SeenNameSet seen;
    for (const std::string& name : names) handleName(walk, name, seen);
  }

  std::optional<uint64_t> missingExports;
  if (checkExports) missingExports = exportCheck.missingCount;
  writeSummaryLine(log, counters.missing, counters.archMismatch, visited.size(), missingExports);
  writeEndLine(log);
  if (record)
    record->summary = SummaryRecord{counters.missing, counters.archMismatch, visited.size(), missingExports};
  bool failed = counters.missing > 0 || counters.archMismatch > 0 || counters.unreadable > 0 ||
                exportCheck.missingCount > 0;
  return failed ? 1 : 0;
}
