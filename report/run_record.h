// What a run found, kept for its JSON document: the same facts as the
// report's lines, as values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class ImportKind { Found, Missing, Skip };

struct ImportRecord {
  std::wstring name;  // as the importing module spells it
  ImportKind kind = ImportKind::Missing;
  // Found only:
  std::wstring locatedPath;
  std::wstring version;  // empty: none
  std::wstring machine;
  bool mismatch = false;
  bool unreadable = false;  // its machine could not be read: the run fails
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
};

struct RunRecord {
  std::wstring target;
  std::optional<std::wstring> exeDir;  // unset: the target is not an existing file
  std::optional<std::wstring> exeMachine;
  // The options in effect.
  std::optional<std::wstring> systemDirOption;  // as given
  bool clean = false;
  std::wstring systemDir;  // the one searched; empty: none
  bool systemDirExists = false;
  std::vector<ModuleRecord> modules;  // in scan order
  std::optional<SummaryRecord> summary;
  int status = 0;
};
