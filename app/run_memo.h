// What one run learns about each imported name, so that a module imported by
// many (KERNEL32.dll by nearly all) is searched for, mapped and version-read
// once per run instead of once per importer.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "locate/module_search.h"

// Where a name was found, and what the file there holds as its found lines
// show it, read the first time it is asked for.
struct LocatedModule {
  std::wstring path;  // empty: not found
  bool inspected = false;
  uint16_t machine = 0;  // 0: not readable
  std::wstring version;
};

// Keyed by the name as spelled: the located path is built from it, so two
// spellings of one name give two texts. The search starts from the same EXE
// directory with the same settings for the whole run, so its answer holds.
using RunMemo = std::unordered_map<std::wstring, LocatedModule>;

// findModule's answer for `name`, searched for the first time only.
LocatedModule& locateOnce(RunMemo& memo, const std::wstring& exeDir, const std::wstring& name,
                          const ModuleSearch& search);

// Reads the machine and version of a found module the first time only.
const LocatedModule& inspectOnce(LocatedModule& module);
