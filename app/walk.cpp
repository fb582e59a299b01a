#include "app/walk.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/exit_status.h"
#include "app/export_check.h"
#include "app/loader_run.h"
#include "app/module_key.h"
#include "app/run_memo.h"
#include "image/api_set_file.h"
#include "image/import_names.h"
#include "image/machine.h"
#include "locate/module_search.h"
#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "pe/imports.h"
#include "platform/text.h"
#include "report/report_lines.h"

namespace {

// A large folder pushes the same few paths over and over, and a deep one
// keeps tens of thousands waiting: each located path is held once, by the
// run memo, and the stack refers to it.
using WorkStack = std::vector<LocatedModule*>;  // taken from the back

// For the record: which found lines lead to which scanned module. A line is
// written before the module it names is scanned, so the links are made when
// the walk ends. One record of the memo's stands for each key.
struct ModuleLinks {
  struct Line {
    size_t module;
    size_t import;
    const FileRecord* file;
  };
  std::vector<Line> foundLines;
  std::unordered_map<const FileRecord*, size_t> scanned;  // to the module's index in the record
};

struct ScanCounters {
  int32_t missing = 0;
  int32_t archMismatch = 0;
  // Map-error lines and found lines without a machine: not in the summary,
  // but a module that cannot be loaded fails the run.
  uint64_t unreadable = 0;
};

struct WalkContext {
  const std::wstring& exeDir;
  uint16_t exeMachine;
  const ModuleSearch& search;
  ReportLog& log;
  RunRecord* record;  // null: nothing kept
  ModuleLinks& links;
  WorkStack& workStack;
  ScanCounters& counters;
  RunMemo& memo;
  ExportCheckRun* exports;  // null: no --exports
  ExportCheckContext exportContext;
  bool apiSets = false;                        // --api-sets
  const pe::ApiSetSchema* apiSchema = nullptr;  // null: none could be read
  std::wstring systemDir = {};                 // where API-set hosts are looked for
  std::wstring importerName = {};              // the scanned module's file name
  LoaderRun* loader = nullptr;                 // null: no --loader
  const ActivationContext* importerContext = nullptr;  // the scanned DLL's own; null: none
  bool hostLines = false;  // a run over a folder: see WalkShared
};

// The found line's facts about the file `located` names.
void fillFound(WalkContext& walk, ImportRecord& entry, const std::string& folded, LocatedModule& located) {
  entry.kind = ImportKind::Found;
  entry.locatedPath = unpackPath(located.packedPath);
  // The export table is read with the rest when this importer is to be
  // checked against it.
  const bool exportsWanted = walk.exports && walk.exports->importerFunctions.byModule.count(folded) > 0;
  // API-set hosts are system modules: never followed.
  const FileRecord& file = inspectOnce(walk.memo, located, entry.locatedPath, exportsWanted, !entry.viaApiSet);
  const uint16_t machine = file.machine;
  entry.version = std::wstring(file.version.begin(), file.version.end());
  entry.machine = machineName(machine);
  entry.unreadable = machine == 0;
  entry.mismatch = walk.exeMachine != 0 && machine != 0 && machine != walk.exeMachine;
  entry.fromProfile = file.fromProfile;
  if (walk.loader) entry.rule = loaderRuleName(entry.viaApiSet ? LoaderRule::ApiSet : located.rule);
}

// A contract the schema maps: true with `entry` filled in, false when the
// schema does not know it.
bool resolvedThroughSchema(WalkContext& walk, ImportRecord& entry, const std::string& folded,
                           LocatedModule*& located) {
  if (walk.apiSchema == nullptr) return false;
  const pe::ApiSetAnswer answer = resolveContract(*walk.apiSchema, entry.name, walk.importerName, entry.apiSetHost);
  if (answer == pe::ApiSetAnswer::NotInSchema) return false;
  entry.viaApiSet = true;
  entry.kind = ImportKind::Missing;
  if (answer == pe::ApiSetAnswer::NoHost) return true;
  located = &locateHostOnce(walk.memo, walk.systemDir, entry.apiSetHost);
  if (!located->packedPath.empty()) fillFound(walk, entry, folded, *located);
  return true;
}

// Looks one name up and says what became of it; `located` is set to the
// memo's record when the name was searched for.
ImportRecord importOf(WalkContext& walk, const std::string& name, const std::string& folded,
                      LocatedModule*& located) {
  ImportRecord entry;
  entry.name = platform::utf8ToWide(name);
  if (walk.apiSets) {
    // Every name the schema holds is its contract, as the loader asks the
    // schema about every name that may be one; a name it does not hold is
    // searched for as any module.
    if (mayNameApiSet(folded) && resolvedThroughSchema(walk, entry, folded, located)) return entry;
  } else if (isApiSetName(folded)) {
    entry.kind = ImportKind::Skip;  // passed over without --api-sets
    return entry;
  }
  if (name.size() > pe::kMaxModuleNameLength) {
    entry.kind = ImportKind::Missing;  // cut short when collected; no path holds it
    return entry;
  }
  if (walk.loader) {
    const std::wstring path = findSideBySide(*walk.loader, walk.importerContext, name, entry.assembly);
    if (!path.empty()) {
      located = &locateAssemblyFileOnce(walk.memo, path);
      fillFound(walk, entry, folded, *located);
      return entry;
    }
  }
  located = &locateOnce(walk.memo, walk.exeDir, name, walk.search);
  if (located->packedPath.empty()) {
    entry.kind = ImportKind::Missing;
    return entry;
  }
  fillFound(walk, entry, folded, *located);
  return entry;
}

void writeImportLine(ReportLog& log, const ImportRecord& entry) {
  switch (entry.kind) {
    case ImportKind::Skip:
      return writeSkipLine(log, entry.name);
    case ImportKind::Missing:
      if (entry.viaApiSet) return writeApiSetMissingLine(log, entry.name, entry.apiSetHost);
      return writeMissingLine(log, entry.name);
    case ImportKind::Host:
      return writeHostLine(log, entry.name);
    case ImportKind::Found:
      return writeFoundLine(log, entry.name, entry.locatedPath, entry.version, entry.machine,
                            entry.mismatch, entry.viaApiSet, entry.assembly);
  }
}

// Follows what lies under the EXE directory (the memo's scannedUnder). The
// test is on the text: a sibling whose name begins with the directory's name
// is followed too. The path is made absolute again when taken: the current
// directory does not change during the run, so that gives the same text. A
// module scanned already, or a link to one, would be passed over when taken,
// so it is not pushed.
void followUnderExeDir(WalkContext& walk, LocatedModule& located) {
  FileRecord& file = *located.file;
  // A profile's module is data, never a file to read.
  if (file.scanned || fileOf(file).scanned || file.fromProfile || !file.key->starts_with(*walk.memo.scannedUnder))
    return;
  walk.workStack.push_back(&located);
}

void handleName(WalkContext& walk, const std::string& name, bool delayLoad) {
  const std::string folded = pe::asciiLower(name);
  LocatedModule* located = nullptr;
  ImportRecord entry = importOf(walk, name, folded, located);
  entry.delayLoad = delayLoad;
  if (walk.hostLines && entry.kind == ImportKind::Missing && !entry.viaApiSet && folded.ends_with(".exe"))
    entry.kind = ImportKind::Host;
  if (entry.kind == ImportKind::Missing) ++walk.counters.missing;
  if (entry.mismatch) ++walk.counters.archMismatch;
  if (entry.unreadable) ++walk.counters.unreadable;
  writeImportLine(walk.log, entry);
  if (walk.exports && entry.kind == ImportKind::Found) {
    checkFoundModule(*walk.exports, walk.exportContext, folded, *located, entry);
    if (entry.unreadExportTable) writeExportTableNoteLine(walk.log, entry.name, *entry.unreadExportTable);
    for (const MissingExportRecord& missing : entry.missingExports) writeMissingExportLine(walk.log, missing);
  }
  // API-set hosts are system modules: not followed. Nor, in a run over a
  // folder, is an EXE a module imports: the program that loads it, a root
  // of its own.
  if (entry.kind == ImportKind::Found && !entry.viaApiSet && !(walk.hostLines && folded.ends_with(".exe")))
    followUnderExeDir(walk, *located);
  if (walk.record) {
    ModuleRecord& importer = walk.record->modules.back();
    if (entry.kind == ImportKind::Found && located->file)
      walk.links.foundLines.push_back({walk.record->modules.size() - 1, importer.imports.size(), located->file});
    importer.imports.push_back(std::move(entry));
  }
}

// --loader: each assembly the scanned module's context lacks is a missing
// line of its own.
void reportMissingAssemblies(WalkContext& walk, const ActivationContext* context) {
  if (context == nullptr) return;
  for (const std::wstring& identity : context->missing) {
    ++walk.counters.missing;
    writeMissingAssemblyLine(walk.log, identity);
    if (walk.record) {
      ImportRecord entry;
      entry.name = L"<assembly " + identity + L">";
      entry.rule = loaderRuleName(LoaderRule::SideBySide);
      entry.assembly = identity;
      walk.record->modules.back().imports.push_back(std::move(entry));
    }
  }
}

void linkScannedModules(RunRecord& record, const ModuleLinks& links) {
  for (const ModuleLinks::Line& line : links.foundLines) {
    auto at = links.scanned.find(line.file);
    if (at != links.scanned.end()) record.modules[line.module].imports[line.import].scannedModule = at->second;
  }
}

}  // namespace

void startWalks(WalkShared& shared, const ModuleSearch& search, ReportLog& log, const WalkOptions& options) {
  RunRecord* record = options.record;
  const bool apiSets = options.apiSets;
  SystemProfile* profile = options.profile;
  LoaderRun* loader = options.loader;
  shared.checkExports = options.checkExports;
  shared.apiSets = apiSets;
  shared.loader = loader;
  // The schema of the system directory in effect, read once for the run.
  shared.systemDir = apiSets && profile == nullptr ? systemDirectoryOf(search) : std::wstring();
  if (apiSets) {
    std::wstring schemaPath = shared.systemDir.empty() ? std::wstring() : joinPath(shared.systemDir, kApiSetSchemaFile);
    if (profile != nullptr) {
      schemaPath = profilePath(*profile, kApiSetSchemaFile);
      if (profile->apiSetSchema) shared.apiSchema = *profile->apiSetSchema;
      shared.haveSchema = profile->apiSetSchema.has_value();
    } else {
      shared.haveSchema = !schemaPath.empty() && loadApiSetSchema(schemaPath, shared.apiSchema);
    }
    if (!shared.haveSchema) writeApiSetSchemaNoteLine(log, schemaPath);
    if (record) {
      record->apiSetSchemaPath = schemaPath;
      if (shared.haveSchema) record->apiSetSchemaVersion = shared.apiSchema.version;
    }
  }
  shared.memo.profile = profile;
  shared.memo.scanFunctions = options.checkExports;
  shared.memo.loader = loader ? &loader->search : nullptr;
  shared.memo.scanManifests = loader != nullptr;
}

void walkFrom(WalkShared& shared, LocatedModule& target, const std::wstring& exeDir, const ModuleSearch& search,
              ReportLog& log, RunRecord* record, WalkTally& tally, bool exeRoot) {
  RunMemo& memo = shared.memo;
  const bool checkExports = shared.checkExports;
  LoaderRun* loader = shared.loader;
  std::wstring systemDir = shared.systemDir;
  // The target is read once, for its machine and its scan.
  const std::wstring targetPath = unpackPath(target.packedPath);
  const uint16_t exeMachine = inspectOnce(memo, target, targetPath, false, true).machine;
  if (loader) {
    SystemProfile* profile = memo.profile;
    // Each root has its own process: its context, its notes.
    *loader = LoaderRun{};
    const std::wstring& processImage = exeRoot || shared.pluginHost.empty() ? targetPath : shared.pluginHost;
    prepareLoaderRun(*loader, processImage, exeMachine, search, profile, log);
    if (!exeRoot) {
      // A plugin is loaded by its full path with the DLL's folder first: its
      // own folder, its host's, then the system directory; no Windows
      // folder, current directory or PATH.
      loader->search.applicationDir = search.moreDirs.empty() ? exeDir : search.moreDirs.front();
      loader->search.windowsDir.clear();
      loader->search.defaultSearch = false;
    }
    // API-set hosts are the system directory's that serves the target.
    if (profile == nullptr) systemDir = loader->search.systemDir;
    // The profile's modules are a System32's: none serves a 32-bit target.
    if (exeMachine == kMachineX86) memo.profile = nullptr;
  }
  if (exeRoot) {
    writeExeMachineLine(log, machineName(exeMachine));
  } else {
    writeModuleMachineLine(log, machineName(exeMachine));
  }
  if (record) record->exeMachine = machineName(exeMachine);

  WorkStack workStack{&target};
  size_t scanned = 0;
  ScanCounters counters;
  ExportCheckRun exportCheck;
  ModuleLinks links;
  WalkContext walk{exeDir,    exeMachine, search,   log,
                   record,    links,      workStack, counters, memo,
                   checkExports ? &exportCheck : nullptr, {exeDir, search, memo}, shared.apiSets,
                   shared.haveSchema ? &shared.apiSchema : nullptr, systemDir, {}, loader};
  walk.exportContext.apiSets = shared.apiSets;
  walk.exportContext.apiSchema = walk.apiSchema;
  walk.exportContext.systemDir = systemDir;
  walk.hostLines = shared.hostLines;

  while (!workStack.empty()) {
    LocatedModule& module = *workStack.back();
    workStack.pop_back();
    const std::wstring modulePath = fullPath(unpackPath(module.packedPath));
    ScanInput input;
    uint32_t mapError = 0;
    const ScanStart start = startScan(memo, module, modulePath, input, mapError);
    if (start == ScanStart::Done) continue;
    ++scanned;
    // Where this module's record will stand.
    auto recordAt = [&] { links.scanned.emplace(module.file, record->modules.size()); };
    if (start == ScanStart::Unreadable) {
      writeMapErrorLine(log, modulePath, mapError);
      ++counters.unreadable;
      if (record) {
        recordAt();
        record->modules.push_back({modulePath, mapError, {}, {}});
      }
      continue;
    }
    writeModuleLine(log, modulePath, machineName(input.machine));
    if (record) {
      recordAt();
      record->modules.push_back({modulePath, std::nullopt, machineName(input.machine), {}});
    }
    if (checkExports) {
      exportCheck.importerFunctions = input.functions ? std::move(*input.functions) : pe::ImporterFunctions{};
      exportCheck.importerMachine = input.machine;
    }
    if (shared.apiSets) walk.importerName = modulePath.substr(modulePath.find_last_of(L"\\/") + 1);
    if (loader) {
      // The target's context is the process default; a DLL may carry its
      // own for its imports.
      const bool processImage = &module == &target && exeRoot;
      walk.importerContext = processImage ? nullptr : moduleContext(*loader, modulePath, input, log);
      reportMissingAssemblies(walk, processImage ? &loader->target : walk.importerContext);
    }

    for (size_t i = 0; i < input.names.size(); ++i) handleName(walk, input.names[i], i >= input.firstDelayLoad);
  }
  if (record) linkScannedModules(*record, links);
  tally.missing += counters.missing;
  tally.archMismatch += counters.archMismatch;
  tally.scanned += scanned;
  tally.unreadable += counters.unreadable;
  tally.missingExports += exportCheck.missingCount;
}

int walkDependencies(const std::wstring& targetPath, const std::wstring& exeDir, ReportLog& log,
                     const ModuleSearch& search, const WalkOptions& options) {
  RunRecord* record = options.record;
  WalkShared shared;
  startWalks(shared, search, log, options);
  // The EXE directory's full path is the same for every name of the run.
  shared.memo.scannedUnder = moduleKey(fullPath(exeDir));
  LocatedModule target{packPath(targetPath)};
  WalkTally tally;
  walkFrom(shared, target, exeDir, search, log, record, tally, true);
  std::optional<uint64_t> missingExports;
  if (options.checkExports) missingExports = tally.missingExports;
  writeSummaryLine(log, tally.missing, tally.archMismatch, tally.scanned, missingExports);
  writeEndLine(log);
  if (record) record->summary = SummaryRecord{tally.missing, tally.archMismatch, tally.scanned, missingExports};
  return tally.failed() ? kStatusProblems : kStatusAllFound;
}
