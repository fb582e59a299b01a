// The operations the walk applies to each imported module name; the names
// themselves come from pe::collectImportNames.
#pragma once

#include <string>

// True for API-set contract names ("api-ms-win-" or "ext-ms-win-" prefixes),
// given an already folded name.
bool isApiSetName(const std::string& foldedName);

// The UTF-8 name as wide text; invalid sequences become U+FFFD.
std::wstring utf8ToWide(const std::string& name);
