// What the Linux emulation's look-ups of a name by Windows' rules share for
// a run, in one record: the folders that begin an imported name's text, and
// the caches that spare the file system a second question.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/folder_keys.h"

namespace platform {

// A directory, found again by its identity whatever its times say (a clock
// may lie, and a change within one tick leaves them as they were).
struct DirectoryIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const DirectoryIdentity&) const = default;
};

struct DirectoryIdentityHash {
  size_t operator()(const DirectoryIdentity& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.inode) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(id.device));
  }
};

// Where a folder's spelling leads: its Linux path and its listing, or
// nowhere.
struct FolderRecord {
  bool exists = false;
  std::string native;
  bool listed = false;  // `listing` asked for
  DirectoryListing* listing = nullptr;
};

// Found by a view of the spelling, with nothing copied.
struct SpellingHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

struct LookupContext {
  // Folders the run looks modules up in; what follows one of them in a path
  // is an imported name's text.
  std::vector<std::wstring> lookupFolders;
  // Each directory's entries, read once per run: reading a large directory
  // costs far more than looking a name up, and a program folder is asked
  // about every imported name of every module.
  std::unordered_map<DirectoryIdentity, DirectoryListing, DirectoryIdentityHash> listings;
  size_t listingReads = 0;
  // Folders by their spelling: a folder's path names the same folder for the
  // whole run, so each spelling is asked about once. References into an
  // unordered_map stay valid as it grows.
  std::unordered_map<std::string, FolderRecord, SpellingHash, std::equal_to<>> foldersBySpelling;
  // The default search asks every folder about one name in turn: its key is
  // made once.
  std::string lastName, lastKey;
  std::string scratchKey;
};

// The calling thread's context.
inline LookupContext& lookupContext() {
  thread_local LookupContext context;
  return context;
}

}  // namespace platform
