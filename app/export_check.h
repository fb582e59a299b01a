// The --exports check: whether each function a module imports from a found
// module is exported there, following forwarders the way the loader does.
// The tool never loads a module to ask: every answer comes from the export
// directory read off the mapped image.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/run_memo.h"
#include "locate/module_search.h"
#include "pe/api_set_schema.h"
#include "pe/exports.h"
#include "pe/import_functions.h"
#include "report/run_record.h"

struct ExportCheckContext {
  const std::wstring& exeDir;
  const ModuleSearch& search;
  RunMemo& memo;  // where forward targets are located and read, once each
  // --api-sets: a forwarder's module is taken as an imported one is, its
  // contract resolved through `apiSchema` (null: none could be read) to a
  // host in `systemDir`.
  bool apiSets = false;
  const pe::ApiSetSchema* apiSchema = nullptr;
  std::wstring systemDir = {};
  // Each forwarder's module as its text names it, when no schema chose it:
  // null for an API set passed over.
  std::unordered_map<std::string, LocatedModule*> forwardModules = {};
  LocatedModule noHost = {};  // a contract the schema gives no host: never found
};

// The functions of `functions` (their names in `nameText`) that `exporter`
// does not provide, in order, each once.
std::vector<MissingExportRecord> missingFunctions(ExportCheckContext& context, const FileRecord& exporter,
                                                  const pe::ModuleFunctions& functions,
                                                  const std::string& nameText);

// The state of the check over one run.
struct ExportCheckRun {
  pe::ImporterFunctions importerFunctions;  // of the module being scanned
  uint16_t importerMachine = 0;
  uint64_t missingCount = 0;
};

// Checks what the scanned module imports from the module `foldedName`, found
// as `located`, into `entry`'s missing exports, and notes there an export
// table that could not be read; nothing when that file does not map or is of
// another machine than the importer.
void checkFoundModule(ExportCheckRun& run, ExportCheckContext& context, const std::string& foldedName,
                      LocatedModule& located, ImportRecord& entry);
