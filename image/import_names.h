// The operations the walk applies to each imported module name; the names
// themselves come from pe::collectImportNames.
#pragma once

#include <string>

#include "locate/paths.h"  // utf8ToWide, which the walk takes with the rest

// True for API-set contract names ("api-ms-win-" or "ext-ms-win-" prefixes),
// given an already folded name.
bool isApiSetName(const std::string& foldedName);

