/*
 * Walks the loader's order for one imported name through tryIn, registering each folder with
 * platform::addLookupFolder before testing it, and returns the first regular file with the step
 * that found it. Helpers derive the Windows folder and SysWOW64 from a system directory.
 */
#include "locate/loader_search.h"

#include <algorithm>

#include "locate/device_names.h"
#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "platform/file_system.h"

namespace {

// The candidate `dir`\`name` when it is a regular file.
bool tryIn(const std::wstring& dir, const std::wstring& name, LoaderRule rule, LoaderFind& found) {
  // An empty folder stands for an absent step; joining it would test the bare name in the current
  // directory instead.
  if (dir.empty()) return false;
  platform::addLookupFolder(dir);
  const std::wstring candidate = joinPath(dir, name);
  if (!isRegularFile(candidate)) return false;
  found = {candidate, rule};
  return true;
}

}  // namespace

const char* loaderRuleName(LoaderRule rule) {
  switch (rule) {
    case LoaderRule::None: return "none";
    case LoaderRule::ApiSet: return "apiSet";
    case LoaderRule::SideBySide: return "sxs";
    case LoaderRule::KnownDll: return "knownDll";
    case LoaderRule::LoadDir: return "loadDir";
    case LoaderRule::ExeDir: return "exeDir";
    case LoaderRule::SystemDir: return "systemDir";
    case LoaderRule::WindowsSystem: return "windowsSystem";
    case LoaderRule::WindowsDir: return "windowsDir";
    case LoaderRule::CurrentDir: return "currentDir";
    case LoaderRule::Path: return "path";
  }
  // Reached only for a value outside the enumerators, such as one cast from another uint8_t.
  return "none";
}

bool isKnownDll(const LoaderSearch& search, const std::wstring& name) {
  return std::find(search.knownDlls.begin(), search.knownDlls.end(), pe::asciiLower(name)) != search.knownDlls.end();
}

LoaderFind findByLoader(const std::wstring& exeDir, const std::wstring& name, const LoaderSearch& search) {
  LoaderFind found;
  // A device name gives an empty LoaderFind with rule None before any folder is asked.
  if (isReservedDeviceName(name)) return found;
  // A KnownDLL is the system's copy or nothing: no other folder is asked.
  if (isKnownDll(search, name)) {
    tryIn(search.systemDir, name, LoaderRule::KnownDll, found);
    return found;
  }
  // For a plugin, its own folder (exeDir) counts as LoadDir and the host's folder as ExeDir; the
  // || chain stops at the first hit.
  const bool plugin = !search.applicationDir.empty();
  if (tryIn(exeDir, name, plugin ? LoaderRule::LoadDir : LoaderRule::ExeDir, found) ||
      (plugin && tryIn(search.applicationDir, name, LoaderRule::ExeDir, found)) ||
      tryIn(search.systemDir, name, LoaderRule::SystemDir, found))
    return found;
  if (!search.windowsDir.empty() &&
      (tryIn(joinPath(search.windowsDir, L"System"), name, LoaderRule::WindowsSystem, found) ||
       tryIn(search.windowsDir, name, LoaderRule::WindowsDir, found))) {
    return found;
  }
  if (!search.defaultSearch) return found;
  const std::vector<std::wstring> folders = platform::currentDirectoryAndPath();
  // Index 0 of the platform's list is the current directory; the rest come from PATH.
  for (size_t i = 0; i < folders.size(); ++i) {
    if (tryIn(folders[i], name, i == 0 ? LoaderRule::CurrentDir : LoaderRule::Path, found)) return found;
  }
  return found;
}

std::wstring windowsFolderOf(const std::wstring& systemDir) {
  if (systemDir.empty()) return std::wstring();
  const std::wstring parent = parentDir(systemDir);
  // A root such as "D:\" is its own parent, and a bare name gives ".": neither yields a Windows
  // folder.
  return parent == systemDir || parent == L"." ? std::wstring() : parent;
}

std::wstring wow64FolderBeside(const std::wstring& system32) {
  const std::wstring windows = windowsFolderOf(system32);
  if (windows.empty()) return std::wstring();
  platform::addLookupFolder(windows);
  const std::wstring wow64 = joinPath(windows, L"SysWOW64");
  return isDirectory(wow64) ? wow64 : std::wstring();
}
