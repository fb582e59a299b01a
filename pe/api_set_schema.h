// The API-set schema: the namespace in the `.apiset` section of
// apisetschema.dll that maps each contract name ("api-ms-win-...") to the
// module that hosts it, in its three layouts (version 2 of Windows 7,
// 4 of Windows 8.1, 6 of Windows 10 and 11). Every offset in it is taken from
// the start of the section, and every read is bounds-checked against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pe/read_status.h"

namespace pe {

struct ApiSetSchema {
  uint32_t version = 0;        // 2, 4 or 6
  std::vector<uint8_t> bytes;  // the section's data
  uint32_t count = 0;          // namespace entries
  uint32_t entriesAt = 0;      // the entry array
  uint32_t hashesAt = 0;       // version 6: the hash table, `count` entries
  uint32_t hashFactor = 0;     // version 6
};

// Where the `.apiset` section's data lies in a schema file, read from the
// headers and section table in its first `size` bytes, `file`: its raw data,
// cut to its virtual size when that is smaller; the data itself may lie past
// `size`. Otherwise Headers or SectionTable when those do not lie there, or
// Absent when the table names no such section.
ReadStatus findApiSetSection(const uint8_t* file, size_t size, uint64_t& offset, uint64_t& length);

// Takes the namespace header of `section`: true when its version is 2, 4 or
// 6 and its entry array (and, for version 6, its hash table) lies inside it.
// Entries, names and values are read, and checked, only when looked up.
bool readApiSetSchema(std::vector<uint8_t> section, ApiSetSchema& schema);

enum class ApiSetAnswer { NotInSchema, NoHost, Host };

struct ApiSetResolution {
  ApiSetAnswer answer = ApiSetAnswer::NotInSchema;
  std::u16string host;  // Host only
};

// What the schema maps the imported `name` (with its ".dll") to for the
// module whose file name is `importer`, by the rule of the schema's version
// (see README). A value that cannot be read counts as empty: no host.
ApiSetResolution resolveApiSet(const ApiSetSchema& schema, std::u16string_view name,
                               std::u16string_view importer);

}  // namespace pe
