// What one run learns about names and files, so that a module imported by
// many (KERNEL32.dll by nearly all) is searched for, mapped and version-read
// once per run instead of once per importer.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "app/module_key.h"
#include "locate/module_search.h"

// A located file as its found lines show it.
struct FoundFile {
  uint16_t machine = 0;  // 0: not readable
  std::wstring version;
};

struct RunMemo {
  // Keyed by the name as spelled: the located path is built from it, so two
  // spellings of one name give two texts.
  std::unordered_map<std::wstring, std::wstring> locatedPaths;
  std::unordered_map<ModuleKey, FoundFile> foundFiles;
};

// findModule's answer for `name`; the search starts from the same EXE
// directory with the same settings for the whole run.
const std::wstring& locateOnce(RunMemo& memo, const std::wstring& exeDir, const std::wstring& name,
                               const ModuleSearch& search);

// The machine and version of the file at `locatedPath`, read the first time
// its module key is met.
const FoundFile& foundFileOnce(RunMemo& memo, const std::wstring& locatedPath);
