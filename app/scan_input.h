// What the walk's scan of a module reads of it: the file's identity, the
// names it imports and, for the --exports check, the functions it imports
// from each. Read in the same visit as the module's found line, and kept
// until the walk takes the module.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pe/import_functions.h"
#include "pe/imports.h"
#include "platform/file_identity.h"

struct ScanInput {
  std::optional<platform::FileIdentity> identity;  // none: the system cannot tell
  uint16_t machine = 0;
  bool dll = false;  // the file header marks it a DLL
  pe::ImportNameList names;
  size_t firstDelayLoad = SIZE_MAX;  // names from here on are named by delay-load descriptors only
  std::unique_ptr<pe::ImporterFunctions> functions;  // read only for the --exports check
  std::vector<uint8_t> manifest;  // a DLL's own manifest (resource 2), read only for --loader
  bool hasManifest = false;
};
