// The operations the walk applies to each imported module name; the names
// themselves come from pe::collectImportNames.
#pragma once

#include <string>

// True for API-set contract names ("api-ms-win-" or "ext-ms-win-" prefixes),
// given an already folded name: the names a run without --api-sets passes
// over.
bool isApiSetName(const std::string& foldedName);

// True for the names the loader asks its API-set schema about ("api-" or
// "ext-" prefixes), given an already folded name.
bool mayNameApiSet(const std::string& foldedName);
