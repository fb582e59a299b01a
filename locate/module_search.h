// Where the tool looks for an imported module.
#pragma once

#include <optional>
#include <string>
#include <vector>

// How a run searches. The default is the platform's own search.
struct ModuleSearch {
  // In place of the platform's system directory, for the system-directory
  // step and, where the platform's default search can be told, for its
  // system-directory step too. Empty: no system directory.
  std::optional<std::wstring> systemDir;
  bool defaultSearch = true;  // false: the EXE and system directories only
  // Looked in after the EXE directory, in order, before the system
  // directory: a plugin's host's folder.
  std::vector<std::wstring> moreDirs;
};

// The EXE directory, then the search's further folders, then the system directory, then the platform's default
// file search. Returns the first candidate that is a regular file, as built
// (not made absolute), or the empty string. A reserved device name is never
// looked for.
std::wstring findModule(const std::wstring& exeDir, const std::wstring& name,
                        const ModuleSearch& search = {});

// The system directory a search uses: the platform's, or the one it was
// given; empty when there is none (a path must have 1 to 259 characters).
std::wstring systemDirectoryOf(const ModuleSearch& search);

// `dir` taken from the current directory, as a search's system directory:
// empty when its absolute form is empty or longer than 259 characters.
std::wstring systemDirectoryFrom(const std::wstring& dir);
