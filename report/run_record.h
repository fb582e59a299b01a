// What a run found, kept for its JSON document and its HTML page: the same
// facts as the report's lines, as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pe/read_status.h"

// Host: a run over a folder, an EXE the folder does not hold, which is the
// program that loads the importing module (not counted missing).
enum class ImportKind { Found, Missing, Skip, Host };

// Why a forwarded export does not resolve; None: the function is not
// exported at all.
enum class ForwardProblem { None, ModuleMissing, NotExported, Loop };

// An imported function the found module does not provide (--exports).
struct MissingExportRecord {
  std::wstring name;                // by name
  std::optional<uint16_t> ordinal;  // by ordinal
  bool delayLoad = false;           // named by delay-load descriptors only
  ForwardProblem forwardProblem = ForwardProblem::None;
  std::wstring forwardedTo;    // the forwarder that does not resolve, as stored
  std::wstring forwardModule;  // its module, ".dll" added when it has no extension
};

struct ImportRecord {
  std::wstring name;  // as the importing module spells it
  ImportKind kind = ImportKind::Missing;
  bool delayLoad = false;  // named by delay-load descriptors only: a missing one fails at its first call
  // Found only:
  std::wstring locatedPath;
  std::wstring version;  // empty: none
  std::wstring machine;
  bool mismatch = false;
  bool unreadable = false;  // its machine could not be read: the run fails
  bool fromProfile = false;  // found in --profile's profile: no file of this machine
  std::vector<MissingExportRecord> missingExports;
  // --exports: the part of the found module's export table that could not
  // be read (the check took the table as empty); unset: it was read, or
  // there is none.
  std::optional<pe::ReadStatus> unreadExportTable;
  // --api-sets: resolved through the schema, to `apiSetHost` (empty: the
  // contract has no host).
  bool viaApiSet = false;
  std::wstring apiSetHost;
  // --loader: the rule that found it ("sxs", "exeDir", ...; empty: none),
  // and the assembly ("NAME VERSION") it was found in, or, on a missing
  // line for an assembly, the one missing ("NAME VERSION ARCH").
  std::string rule;
  std::wstring assembly;
  // The module this found line leads to, when the walk scanned it: its index
  // in RunRecord::modules. Several lines may lead to one module.
  std::optional<size_t> scannedModule;
};

struct ModuleRecord {
  std::wstring path;
  std::optional<uint32_t> mapError;  // set: the module could not be mapped
  std::wstring machine;              // mapped modules only
  std::vector<ImportRecord> imports;
};

struct SummaryRecord {
  int32_t missing = 0;
  int32_t archMismatch = 0;
  uint64_t scannedModules = 0;
  std::optional<uint64_t> missingExports;  // with --exports only
};

// A run over a folder: one root and what its walk found.
struct RootRecord {
  std::wstring path;
  std::wstring machine;
  bool checked = false;  // false: another machine than x64, only listed
  bool plugin = false;   // a DLL nothing of the folder imports
  // A plugin's host: the folder's EXE it imports; empty: none, and the
  // folder's top is searched in its place.
  std::wstring host;
  std::vector<std::wstring> searchedDirs;  // a plugin's folders, before the system directory
  std::vector<ModuleRecord> modules;       // in scan order
  SummaryRecord summary;                   // this root's counts
};

struct RunRecord {
  std::wstring timestamp;  // the banner's
  std::wstring target;
  std::optional<std::wstring> exeDir;  // unset: the target is not an existing file
  std::optional<std::wstring> exeMachine;
  // The options in effect.
  std::optional<std::wstring> systemDirOption;  // as given
  std::optional<std::wstring> profileOption;    // as given
  bool clean = false;
  bool exports = false;
  bool apiSets = false;
  bool loader = false;
  std::wstring apiSetSchemaPath;  // --api-sets: the schema file; empty: no system directory
  std::optional<uint32_t> apiSetSchemaVersion;  // unset: no schema read
  std::wstring reportedOptions;  // the "Options:" line's text; empty: none
  std::wstring systemDir;  // the one searched; empty: none
  bool systemDirExists = false;
  std::vector<ModuleRecord> modules;  // in scan order
  std::optional<SummaryRecord> summary;
  // A run over a folder (`target` is the folder): its notes and roots, in
  // path order; `modules` stays empty. `roots` counts them.
  bool folder = false;
  std::vector<std::wstring> folderNotes;
  std::vector<RootRecord> roots;
  int status = 0;
};
