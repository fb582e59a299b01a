// What one run learns about each imported name and each located file, so
// that a module imported by many (KERNEL32.dll by nearly all) is searched
// for, mapped and version-read once per run instead of once per importer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/module_key.h"
#include "app/system_profile.h"
#include "locate/module_search.h"
#include "pe/exports.h"

// What a located file holds, as found lines and the --exports check use it,
// read from one mapping of the file.
struct InspectedFile {
  bool inspected = false;  // false: known so far only as scanned
  bool scanned = false;    // taken from the walk's work stack
  bool mapped = false;
  uint16_t machine = 0;  // 0: not readable
  std::string version;  // as the found line shows it, in ASCII; empty: none
  bool fromProfile = false;  // a module of --profile's: nothing of it is on this machine
  bool exportsRead = false;  // read the first time the --exports check needs them
  // Null: none (most runs keep none). Shared with a profile that holds it.
  std::shared_ptr<const pe::ExportTable> exports;
};

// The export table of `file`, empty when it has none or it was not read.
const pe::ExportTable& exportTableOf(const InspectedFile& file);

// Machine, version and, when asked, exports of the file at `path`, all from
// one mapping. A file the system will not map still shows its machine from
// its headers.
void readFile(const std::wstring& path, bool withExports, InspectedFile& file);
// The exports of a file read without them, by a mapping of their own.
void readExports(const std::wstring& path, InspectedFile& file);

// Where a name was found, and what the file there holds, once asked for.
struct LocatedModule {
  std::string packedPath;  // packPath of the located path; empty: not found
  InspectedFile* file = nullptr;
  const ModuleKey* key = nullptr;  // the file's key in RunMemo::files, once inspected
};

struct RunMemo {
  // Keyed by the name as spelled (its bytes, as the image holds them): the
  // located path is built from it, so two spellings of one name give two
  // texts. The search starts from the same EXE directory with the same
  // settings for the whole run, so its answer holds.
  std::unordered_map<std::string, LocatedModule> names;
  // Keyed by the module key of the located path: one file, however many
  // names lead to it, is looked at once. The walk marks here what it has
  // scanned, the target included.
  std::unordered_map<ModuleKey, InspectedFile> files;
  // API-set hosts by name, A-Z folded: looked for in the system directory
  // alone.
  std::unordered_map<std::wstring, LocatedModule> hosts;
  // --profile: answers the system-directory step in place of a folder.
  const SystemProfile* profile = nullptr;
};

// Marks the module whose full path has `key` as scanned; false when it was
// already.
bool markScanned(RunMemo& memo, ModuleKey key);

// findModule's answer for `name` (UTF-8), searched for the first time only.
// With a profile, the EXE directory and then the profile's names.
LocatedModule& locateOnce(RunMemo& memo, const std::wstring& exeDir, const std::string& name,
                          const ModuleSearch& search);

// Where the API-set host `host` lies: in `systemDir` alone, as Windows
// loads hosts; searched for the first time only. Not found when there is no
// system directory, or when `host` holds a separator or a drive. With a
// profile, among the profile's names.
LocatedModule& locateHostOnce(RunMemo& memo, const std::wstring& systemDir, const std::wstring& host);

// The file a found module names, read the first time it is asked for, and
// its exports the first time they are asked for: with the rest when asked
// for at once, else by a mapping of their own.
const InspectedFile& inspectOnce(RunMemo& memo, LocatedModule& module, bool withExports);
