// The API-set schema file of a system directory, read as a file (never
// mapped as an image: Wine maps a file named like one of its own modules as
// its built-in copy), and the contract names the walk looks up in it.
#pragma once

#include <string>

#include "pe/api_set_schema.h"

// The schema file's name in the system directory.
inline constexpr wchar_t kApiSetSchemaFile[] = L"apisetschema.dll";

// Reads the schema in the `.apiset` section of the file at `path`: false
// when the file cannot be read, has no such section, or its namespace is not
// one of the known versions.
bool loadApiSetSchema(const std::wstring& path, pe::ApiSetSchema& schema);

// Looks up the imported `name` for the module whose file name is `importer`.
// A host comes back as wide text in `host`.
pe::ApiSetAnswer resolveContract(const pe::ApiSetSchema& schema, const std::wstring& name,
                                 const std::wstring& importer, std::wstring& host);
