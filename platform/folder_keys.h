// A folder's entries found by the keys Windows compares names by (see
// name_case.h), for the Linux emulation's look-ups by letter case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A folder's entries. Most folders are asked about a name or two (a name
// spelled otherwise than on disk): those are found by going through the
// names as read, passing over at their first byte the names that cannot
// match. A folder asked about more often than a sort would cost gets its
// names' keys, sorted: each entry as its key, a NUL, the name and a NUL in
// one text, their places sorted by key and then byte-wise by name, so that
// entries whose names are one to Windows lie together, the byte-wise
// smallest first. A large folder is held for the whole run: its texts and
// four bytes an entry.
struct DirectoryListing {
  std::string names;  // each name, then a NUL, as read; cleared once sorted
  std::vector<uint32_t> nameAt;
  std::string keyed;
  std::vector<uint32_t> sorted;
  bool isSorted = false;
  uint32_t lookups = 0;
};

// Reads the entries of the folder at the Linux path `dir`; false when it
// cannot be read.
bool readListing(const std::string& dir, DirectoryListing& listing);

// The entry that `name` (whose key is `key`) names: the one spelled so when
// there is one, else the byte-wise smallest with that key; false for none.
// `scratch` is room the search may use.
bool findByKey(DirectoryListing& listing, std::string_view key, std::string_view name, std::string& entry,
               std::string& scratch);

}  // namespace platform
