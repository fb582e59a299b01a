// The dependency walk: scans the target and every module found under its
// directory, each once, and reports what each imports.
#pragma once

#include <string>

#include "app/run_memo.h"
#include "locate/module_search.h"
#include "pe/api_set_schema.h"
#include "profile/model.h"
#include "report/report_log.h"
#include "report/run_record.h"

struct LoaderRun;

// What a run asks of its walks besides where to search.
struct WalkOptions {
  RunRecord* record = nullptr;  // keeps what the lines say, when given
  // Also reports each imported function a found module does not provide.
  bool checkExports = false;
  // First reads the system directory's API-set schema (or says it cannot),
  // and resolves each API-set name through it.
  bool apiSets = false;
  // Stands for the system directory, its schema for the directory's.
  SystemProfile* profile = nullptr;
  // Every name is located as Windows' loader locates it (see LoaderRun).
  LoaderRun* loader = nullptr;
};

// Writes the walk's lines, from the EXE machine line to the end line, and
// returns 1 when anything was missing, of another machine than the target's,
// or not readable as an image (a map error, or a found file without a
// machine), or (checking exports) an imported function is missing, else 0.
int walkDependencies(const std::wstring& targetPath, const std::wstring& exeDir, ReportLog& log,
                     const ModuleSearch& search, const WalkOptions& options);

// What the walks of one run share: a run over a folder walks from each of
// its roots, and reads each module once for all of them.
struct WalkShared {
  RunMemo memo;
  pe::ApiSetSchema apiSchema;
  bool haveSchema = false;
  std::wstring systemDir;  // where API-set hosts are looked for
  bool checkExports = false;
  bool apiSets = false;
  LoaderRun* loader = nullptr;  // null: no --loader
  // --loader, a plugin root's: the EXE that loads it, whose manifest makes
  // the process's activation context; empty: none in the folder.
  std::wstring pluginHost;
  // A module of a folder that imports an EXE the search does not find is
  // loaded by that program: a [HOST] line, not a missing one.
  bool hostLines = false;
};

// Sets up what the walks share; with `apiSets`, reads the schema first (or
// writes the line saying it cannot). The caller sets memo.scannedUnder.
void startWalks(WalkShared& shared, const ModuleSearch& search, ReportLog& log, const WalkOptions& options);

struct WalkTally {
  int32_t missing = 0;
  int32_t archMismatch = 0;
  uint64_t scanned = 0;
  uint64_t unreadable = 0;  // map errors and found files without a machine
  uint64_t missingExports = 0;
  bool failed() const { return missing > 0 || archMismatch > 0 || unreadable > 0 || missingExports > 0; }
};

// One walk, from `target` (its path packed; `exeDir` the first folder
// searched): the machine line ("EXE Machine", or for another root "Module
// Machine"), then each module scanned, added to `tally`. With `record`, its
// modules, machine and links are kept there.
void walkFrom(WalkShared& shared, LocatedModule& target, const std::wstring& exeDir, const ModuleSearch& search,
              ReportLog& log, RunRecord* record, WalkTally& tally, bool exeRoot);
