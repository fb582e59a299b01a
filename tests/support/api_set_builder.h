// Builds API-set schemas for tests, in the documented layouts of versions 2,
// 4 and 6: the `.apiset` section's data, and a DLL holding it. The data is
// laid out as header, entry array, (version 6) hash table, value records,
// then the names, so tests can reach every field at a known place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace api_set_builder {

struct Value {
  std::string importer;  // empty: the default value
  std::string host;      // empty: no host
};

struct Contract {
  std::string name;  // in full, without ".dll": "api-ms-win-crt-runtime-l1-1-0"
  std::vector<Value> values;  // as stored: the default first, then the rest in order
};

// A contract with one default value.
Contract contract(const std::string& name, const std::string& host);

// Where the header keeps the entry count, the first entry lies and each is
// long, for tests that damage them.
struct Layout {
  uint32_t countAt;
  uint32_t entriesAt;
  uint32_t entrySize;
  uint32_t entryNameAt;  // NameOffset in an entry; NameLength follows
};
Layout layoutOf(uint32_t version);

// The namespace of `version` (2, 4 or 6) for `contracts`, entries sorted as
// the loaders expect. Versions 2 and 4 store names without their first four
// characters ("api-"); version 6 stores them whole, with the hashed part's
// length and a hash table sorted by hash.
std::vector<uint8_t> buildSchema(uint32_t version, std::vector<Contract> contracts, uint32_t hashFactor = 31);

// A DLL whose `.apiset` section holds `section`.
std::vector<uint8_t> schemaFile(const std::vector<uint8_t>& section);

}  // namespace api_set_builder
