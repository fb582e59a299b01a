// What the walk's scan of a module reads of it: the file's identity, the
// names it imports and, for the --exports check, the functions it imports
// from each. Read in the same visit as the module's found line, and kept
// until the walk takes the module.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pe/import_functions.h"
#include "pe/imports.h"
#include "platform/file_identity.h"

// The functions a module imports from one module: those of ordinary
// descriptors first, then those of delay-load ones. A function may be named
// more than once; the check reports it at its first place, so one of the
// delay-load part is named by no ordinary descriptor.
struct ModuleFunctions {
  std::vector<pe::ImportedFunction> functions;
  size_t firstDelayLoad = SIZE_MAX;  // where the delay-load part begins
};

// The functions a module imports, by folded module name.
struct ImporterFunctions {
  std::unordered_map<std::string, ModuleFunctions> byModule;
  std::string nameText;  // the names of all of them (see pe::importedName)
};

struct ScanInput {
  std::optional<platform::FileIdentity> identity;  // none: the system cannot tell
  uint16_t machine = 0;
  bool dll = false;  // the file header marks it a DLL
  pe::ImportNameList names;
  size_t firstDelayLoad = SIZE_MAX;  // names from here on are named by delay-load descriptors only
  std::unique_ptr<ImporterFunctions> functions;  // read only for the --exports check
};
