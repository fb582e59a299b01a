#include "app/walk.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/export_check.h"
#include "app/module_key.h"
#include "app/run_memo.h"
#include "image/api_set_file.h"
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
// keeps tens of thousands waiting: each located path is held once, by the
// run memo, and the stack refers to it.
using WorkStack = std::vector<const std::string*>;  // packed paths, taken from the back

// The files scanned, however their paths were spelled: a symbolic or hard
// link to a scanned file is not scanned again.
using ScannedFileSet = std::unordered_set<platform::FileIdentity, platform::FileIdentityHash>;

// For the record: which found lines lead to which scanned module. A line is
// written before the module it names is scanned, so the links are made when
// the walk ends. Keys are compared by address: the memo holds each once.
struct ModuleLinks {
  struct Line {
    size_t module;
    size_t import;
    const ModuleKey* key;
  };
  std::vector<Line> foundLines;
  std::unordered_map<const ModuleKey*, size_t> scanned;  // to the module's index in the record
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
  const ModuleKey& exeDirKey;  // of the EXE directory's full path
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
};

// The found line's facts about the file `located` names.
void fillFound(WalkContext& walk, ImportRecord& entry, const std::string& folded, LocatedModule& located) {
  entry.kind = ImportKind::Found;
  entry.locatedPath = unpackPath(located.packedPath);
  // The export table is read with the rest when this importer is to be
  // checked against it.
  const bool exportsWanted = walk.exports && walk.exports->importerFunctions.byModule.count(folded) > 0;
  const InspectedFile& file = inspectOnce(walk.memo, located, exportsWanted);
  const uint16_t machine = file.machine;
  entry.version = std::wstring(file.version.begin(), file.version.end());
  entry.machine = machineName(machine);
  entry.unreadable = machine == 0;
  entry.mismatch = walk.exeMachine != 0 && machine != 0 && machine != walk.exeMachine;
  entry.fromProfile = file.fromProfile;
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
  entry.name = utf8ToWide(name);
  if (isApiSetName(folded)) {
    // Without --api-sets a contract is passed over; with it, one the schema
    // does not know is searched for as any module.
    entry.kind = ImportKind::Skip;
    if (!walk.apiSets || resolvedThroughSchema(walk, entry, folded, located)) return entry;
  }
  if (name.size() > pe::kMaxModuleNameLength) {
    entry.kind = ImportKind::Missing;  // cut short when collected; no path holds it
    return entry;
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
    case ImportKind::Found:
      return writeFoundLine(log, entry.name, entry.locatedPath, entry.version, entry.machine,
                            entry.mismatch, entry.viaApiSet);
  }
}

// Follows what lies under the EXE directory. The test is on the text: a
// sibling whose name begins with the directory's name is followed too.
// The path is made absolute again when taken: the current directory does not
// change during the run, so that gives the same text. A module scanned
// already would be passed over when taken, so it is not pushed.
void followUnderExeDir(WalkContext& walk, const LocatedModule& located) {
  // A profile's module is data, never a file to read.
  if (located.file->scanned || located.file->fromProfile || !located.key->starts_with(walk.exeDirKey)) return;
  walk.workStack.push_back(&located.packedPath);
}

void handleName(WalkContext& walk, const std::string& name) {
  const std::string folded = pe::asciiLower(name);
  LocatedModule* located = nullptr;
  ImportRecord entry = importOf(walk, name, folded, located);
  if (entry.kind == ImportKind::Missing) ++walk.counters.missing;
  if (entry.mismatch) ++walk.counters.archMismatch;
  if (entry.unreadable) ++walk.counters.unreadable;
  writeImportLine(walk.log, entry);
  if (walk.exports && entry.kind == ImportKind::Found) {
    entry.missingExports = checkFoundModule(*walk.exports, walk.exportContext, folded, *located);
    for (const MissingExportRecord& missing : entry.missingExports) writeMissingExportLine(walk.log, missing);
  }
  // API-set hosts are system modules: not followed.
  if (entry.kind == ImportKind::Found && !entry.viaApiSet) followUnderExeDir(walk, *located);
  if (walk.record) {
    ModuleRecord& importer = walk.record->modules.back();
    if (entry.kind == ImportKind::Found && located->key)
      walk.links.foundLines.push_back({walk.record->modules.size() - 1, importer.imports.size(), located->key});
    importer.imports.push_back(std::move(entry));
  }
}

void linkScannedModules(RunRecord& record, const ModuleLinks& links) {
  for (const ModuleLinks::Line& line : links.foundLines) {
    auto at = links.scanned.find(line.key);
    if (at != links.scanned.end()) record.modules[line.module].imports[line.import].scannedModule = at->second;
  }
}

}  // namespace

int walkDependencies(const std::wstring& targetPath, const std::wstring& exeDir, ReportLog& log,
                     const ModuleSearch& search, RunRecord* record, bool checkExports, bool apiSets,
                     const SystemProfile* profile) {
  // The schema of the system directory in effect, read once for the run.
  pe::ApiSetSchema apiSchema;
  bool haveSchema = false;
  const std::wstring systemDir = apiSets && profile == nullptr ? systemDirectoryOf(search) : std::wstring();
  if (apiSets) {
    std::wstring schemaPath = systemDir.empty() ? std::wstring() : joinPath(systemDir, kApiSetSchemaFile);
    if (profile != nullptr) {
      schemaPath = profilePath(*profile, kApiSetSchemaFile);
      if (profile->apiSetSchema) apiSchema = *profile->apiSetSchema;
      haveSchema = profile->apiSetSchema.has_value();
    } else {
      haveSchema = !schemaPath.empty() && loadApiSetSchema(schemaPath, apiSchema);
    }
    if (!haveSchema) writeApiSetSchemaNoteLine(log, schemaPath);
    if (record) {
      record->apiSetSchemaPath = schemaPath;
      if (haveSchema) record->apiSetSchemaVersion = apiSchema.version;
    }
  }
  const uint16_t exeMachine = machineOf(targetPath);
  writeExeMachineLine(log, machineName(exeMachine));
  if (record) record->exeMachine = machineName(exeMachine);

  const std::string packedTarget = packPath(targetPath);
  WorkStack workStack{&packedTarget};
  size_t visited = 0;  // modules taken from the stack once each
  ScannedFileSet scannedFiles;
  size_t aliases = 0;
  ScanCounters counters;
  RunMemo memo;
  memo.profile = profile;
  // The EXE directory's full path is the same for every name of the run.
  const ModuleKey exeDirKey = moduleKey(fullPath(exeDir));
  ExportCheckRun exportCheck;
  ModuleLinks links;
  WalkContext walk{exeDir,    exeDirKey, exeMachine, search,   log,
                   record,    links,     workStack,  counters, memo,
                   checkExports ? &exportCheck : nullptr, {exeDir, search, memo}, apiSets,
                   haveSchema ? &apiSchema : nullptr, systemDir};

  while (!workStack.empty()) {
    const std::wstring modulePath = fullPath(unpackPath(*workStack.back()));
    workStack.pop_back();
    // Visited before mapping: a module that cannot be mapped is counted
    // once and never tried again.
    const ModuleKey key = moduleKey(modulePath);
    if (!markScanned(memo, key)) continue;
    ++visited;
    // Where this module's record will stand, if it gets one.
    auto recordAt = [&] { links.scanned.emplace(&memo.files.find(key)->first, record->modules.size()); };

    platform::MappedImage image;
    if (!platform::mapImage(modulePath, image)) {
      const uint32_t error = platform::lastError();
      writeMapErrorLine(log, modulePath, error);
      ++counters.unreadable;
      if (record) {
        recordAt();
        record->modules.push_back({modulePath, error, {}, {}});
      }
      continue;
    }
    platform::FileIdentity identity;
    if (platform::fileIdentityOf(image.file, identity) && !scannedFiles.insert(identity).second) {
      ++aliases;  // not a scanned module of its own
      continue;
    }
    uint16_t moduleMachine = 0;
    readMachine(image.view, moduleMachine);
    writeModuleLine(log, modulePath, machineName(moduleMachine));
    if (record) {
      recordAt();
      record->modules.push_back({modulePath, std::nullopt, machineName(moduleMachine), {}});
    }
    pe::ImportNameList names;
    pe::collectImportNames(image.view, names);
    if (checkExports) {
      exportCheck.importerFunctions.byModule.clear();
      exportCheck.importerFunctions.nameText.clear();
      exportCheck.importerMachine = moduleMachine;
      collectImportedFunctions(image.view, exportCheck.importerFunctions);
    }
    // Released before its names are handled: one image mapped at a time.
    platform::unmapImage(image);
    if (apiSets) walk.importerName = modulePath.substr(modulePath.find_last_of(L"\\/") + 1);

    for (const std::string& name : names) handleName(walk, name);
  }

  const size_t scanned = visited - aliases;
  std::optional<uint64_t> missingExports;
  if (checkExports) missingExports = exportCheck.missingCount;
  writeSummaryLine(log, counters.missing, counters.archMismatch, scanned, missingExports);
  writeEndLine(log);
  if (record) linkScannedModules(*record, links);
  if (record) record->summary = SummaryRecord{counters.missing, counters.archMismatch, scanned, missingExports};
  bool failed = counters.missing > 0 || counters.archMismatch > 0 || counters.unreadable > 0 ||
                exportCheck.missingCount > 0;
  return failed ? 1 : 0;
}
