// What the walk's scan of a module reads of it: the file's identity, the
// names it imports and, for the --exports check, the functions it imports
// from each. Read in the same visit as the module's found line, and kept
// until the walk takes the module.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pe/import_functions.h"
#include "pe/imports.h"
#include "platform/file_identity.h"

struct CheckedFunction {
  pe::ImportedFunction function;
  // From a delay-load descriptor: at a function's first place, named by no
  // ordinary one, since those come first.
  bool delayLoadOnly = false;
};

// The functions a module imports, by folded module name: ordinary
// descriptors first, then delay-load ones. A function may be named more than
// once; the check reports it at its first place.
struct ImporterFunctions {
  std::unordered_map<std::string, std::vector<CheckedFunction>> byModule;
  std::string nameText;  // the names of all of them (see pe::importedName)
};

struct ScanInput {
  std::optional<platform::FileIdentity> identity;  // none: the system cannot tell
  uint16_t machine = 0;
  pe::ImportNameList names;
  std::unique_ptr<ImporterFunctions> functions;  // read only for the --exports check
};
