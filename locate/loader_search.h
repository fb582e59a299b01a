// The search of Windows' loader for a statically imported DLL (--loader),
// after API sets and side-by-side assemblies, which need the importer:
// KnownDLLs, the EXE directory, the system directory, the Windows folder's
// System and the folder itself, then (unless clean) the current directory
// and PATH. A separate rule from findModule's, which plain runs keep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Which step of the loader's order found a module.
enum class LoaderRule : uint8_t {
  None,  // not found
  ApiSet,
  SideBySide,
  KnownDll,
  LoadDir,  // a plugin's own folder, searched first for its imports
  ExeDir,
  SystemDir,
  WindowsSystem,
  WindowsDir,
  CurrentDir,
  Path,
};

// The rule's name in JSON and HTML: "apiSet", "sxs", "knownDll", ...
const char* loaderRuleName(LoaderRule rule);

struct LoaderSearch {
  std::wstring systemDir;   // the one serving the target's machine; empty: none
  std::wstring windowsDir;  // the parent of the System32 in effect; empty: none
  // KnownDLLs names, A-Z folded; found in the system directory only.
  std::vector<std::wstring> knownDlls;
  bool defaultSearch = true;  // false (--clean): no current directory, no PATH
  // A plugin a program loads by its full path, with the DLL's folder first
  // (as LoadLibraryExW's DLL load directory and default directories): its
  // host's folder, searched after the plugin's own. Empty: the EXE's own run.
  std::wstring applicationDir;
};

struct LoaderFind {
  std::wstring path;  // as built; empty: not found
  LoaderRule rule = LoaderRule::None;
};

// `name` located by the order above, from `exeDir` (a plugin's: its own
// folder, then the application directory).
LoaderFind findByLoader(const std::wstring& exeDir, const std::wstring& name, const LoaderSearch& search);

// True when `name` is on the KnownDLLs list.
bool isKnownDll(const LoaderSearch& search, const std::wstring& name);

// The Windows folder of a system directory: its parent; empty for none.
std::wstring windowsFolderOf(const std::wstring& systemDir);

// The 32-bit system directory beside `system32` (a System32 folder):
// SysWOW64 in its parent, in whatever letter case the folder has there.
// Empty when there is none.
std::wstring wow64FolderBeside(const std::wstring& system32);
