// The entries of one folder, as the system lists them: what a run over a
// whole program folder walks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class EntryKind { File, Folder, Other };

struct FolderEntry {
  std::wstring name;  // as the system gives it (see utf8ToWideText on Linux)
  // What the entry is; for a link, what it leads to (Other when it leads
  // nowhere, or round in a loop). FIFOs, sockets and devices are Other:
  // nothing here opens an entry.
  EntryKind kind = EntryKind::Other;
  bool link = false;  // a symbolic link, or on Windows a junction
};

// Gives each entry of `dir` but "." and ".." to `take`, in the system's
// order, one at a time (a folder of a million entries is never held whole).
// False when `dir` cannot be listed.
bool listFolder(const std::wstring& dir, const std::function<void(const FolderEntry&)>& take);

}  // namespace platform
