// What one run learns about each imported name and each located file, so
// that a module imported by many (KERNEL32.dll by nearly all) is searched
// for, mapped and version-read once per run instead of once per importer.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "app/module_key.h"
#include "locate/module_search.h"
#include "pe/exports.h"

// What a located file holds, as found lines and the --exports check use it,
// read from one mapping of the file.
struct InspectedFile {
  bool mapped = false;
  uint16_t machine = 0;  // 0: not readable
  std::wstring version;
  bool exportsRead = false;  // read the first time the --exports check needs them
  pe::ExportTable exports;
};

// Where a name was found, and what the file there holds, once asked for.
struct LocatedModule {
  std::wstring path;  // empty: not found
  InspectedFile* file = nullptr;
};

struct RunMemo {
  // Keyed by the name as spelled: the located path is built from it, so two
  // spellings of one name give two texts. The search starts from the same
  // EXE directory with the same settings for the whole run, so its answer
  // holds.
  std::unordered_map<std::wstring, LocatedModule> names;
  // Keyed by the module key of the located path: one file, however many
  // names lead to it, is looked at once.
  std::unordered_map<ModuleKey, InspectedFile> files;
};

// findModule's answer for `name`, searched for the first time only.
LocatedModule& locateOnce(RunMemo& memo, const std::wstring& exeDir, const std::wstring& name,
                          const ModuleSearch& search);

// The file a found module names, read the first time it is asked for, and
// its exports the first time they are asked for: with the rest when asked
// for at once, else by a mapping of their own.
const InspectedFile& inspectOnce(RunMemo& memo, LocatedModule& module, bool withExports);
