/*
 * Prefix tests on folded import names; any isApiSetName match also passes the wider mayNameApiSet.
 */
#include "image/import_names.h"

bool isApiSetName(const std::string& foldedName) {
  return foldedName.starts_with("api-ms-win-") || foldedName.starts_with("ext-ms-win-");
}

bool mayNameApiSet(const std::string& foldedName) {
  return foldedName.starts_with("api-") || foldedName.starts_with("ext-");
}
