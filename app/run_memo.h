// What one run learns about each imported name and each located file, so
// that a module imported by many (KERNEL32.dll by nearly all) is searched
// for and read once per run instead of once per importer, and a module the
// walk scans is opened once for its found lines and its scan together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/module_key.h"
#include "app/scan_input.h"
#include "locate/loader_search.h"
#include "locate/module_search.h"
#include "pe/exports.h"
#include "platform/file_identity.h"
#include "profile/reader.h"

// One located file, as read under one key: what its found lines show, its
// exports once the --exports check needs them, and whether the walk has
// scanned it.
struct FileRecord {
  const ModuleKey* key = nullptr;  // its key in RunMemo::files
  const std::string* path = nullptr;  // the packed path it was read under, held by a LocatedModule
  uint16_t machine = 0;            // 0: not readable
  std::string version;             // as the found line shows it, in ASCII; empty: none
  std::optional<uint32_t> mapError;  // the system's code when the file does not map
  bool fromProfile = false;  // a module of --profile's: nothing of it is on this machine
  // Taken by the walk: this key, or, on the record standing for a file,
  // that file under any key.
  bool scanned = false;
  // The record of the first key the same file was read under, when that is
  // another (a link); null: this one stands for its file.
  FileRecord* sameFile = nullptr;
  // Null until the --exports check first needs them; then the table, empty
  // when the file has none. Shared with a profile that holds it.
  std::shared_ptr<const pe::ExportTable> exports;
  // What became of reading the table from the file: anything but Read or
  // Absent names the part that could not be read (the table is then empty).
  pe::ReadStatus exportStatus = pe::ReadStatus::Absent;
  // What the walk's scan needs, read with the rest under `path`; null once
  // taken, or when the scan reads the file itself.
  std::unique_ptr<ScanInput> toScan;
  // A run over a folder: what every scan of this file of the folder needs,
  // read once and given to each root's walk that reaches it.
  std::shared_ptr<const ScanInput> kept;
};

// The record that stands for the file `record` read.
inline FileRecord& fileOf(FileRecord& record) { return record.sameFile ? *record.sameFile : record; }

// The export table of `file`, empty when it has none or it was not read.
const pe::ExportTable& exportTableOf(const FileRecord& file);

// Machine, version and, when asked, exports of the file at `path`, all from
// one mapping; with `scan`, what the walk's scan needs of it too. A file the
// system will not map still shows its machine from its headers.
enum class ManifestReading { None, Presence, Bytes };
struct FileReading {
  bool exports = false;
  bool scan = false;
  bool functions = false;  // with `scan`: the imported functions as well
  // With `scan`: a DLL's own manifest as well, or only whether it has one.
  ManifestReading manifest = ManifestReading::None;
};
void readFile(const std::wstring& path, FileReading reading, FileRecord& file);
// The exports of a file read without them, by a mapping of their own.
void readExports(const std::wstring& path, FileRecord& file);

// Where a name was found, and the record of the file there once read.
struct LocatedModule {
  std::string packedPath;  // packPath of the located path; empty: not found
  FileRecord* file = nullptr;
  LoaderRule rule = LoaderRule::None;  // --loader: the step that found it
};

struct RunMemo {
  // Keyed by the name as spelled (its bytes, as the image holds them): the
  // located path is built from it, so two spellings of one name give two
  // texts. The search starts from the same EXE directory with the same
  // settings for the whole run, so its answer holds.
  std::unordered_map<std::string, LocatedModule> names;
  // A run over a folder searches for each root by its own rule: the names
  // of each rule are kept apart by this text before them (empty otherwise).
  std::string nameScope;
  // Keyed by the module key of the located path: one file, however many
  // names lead to it, is read once.
  std::unordered_map<ModuleKey, FileRecord> files;
  // The record standing for each file read for a scan, by its identity: a
  // symbolic or hard link to a file is that file.
  std::unordered_map<platform::FileIdentity, FileRecord*, platform::FileIdentityHash> byIdentity;
  // API-set hosts by name, A-Z folded: looked for in the system directory
  // alone.
  std::unordered_map<std::wstring, LocatedModule> hosts;
  // --profile: answers the system-directory step in place of a folder.
  SystemProfile* profile = nullptr;
  // --loader: names are located by the loader's order in place of the
  // search's; and files a side-by-side assembly gives, by their path.
  const LoaderSearch* loader = nullptr;
  std::unordered_map<std::wstring, LocatedModule> assemblyFiles;
  // The walk's: a file whose key begins with this one is scanned, so what
  // its scan needs is read with its found line (with scanFunctions, its
  // imported functions too), within a bound on what is held at once.
  std::optional<ModuleKey> scannedUnder;
  bool scanFunctions = false;
  // With --loader a DLL's own manifest is read in the same visit, not by a
  // second opening of the file.
  bool scanManifests = false;
  size_t scanBytesHeld = 0;
  // The records holding a scan's input, oldest first (some taken since).
  std::deque<FileRecord*> held;
  // A run over a folder: where each image of the folder was found, read once;
  // and the records taken by the walk since forgetScans.
  std::deque<LocatedModule> folderFiles;
  std::vector<FileRecord*> taken;
};

// A run over a folder: reads the image at `path` (absolute) once for the
// whole run, its found lines and every scan of it, and returns where it is
// held.
LocatedModule& keepFolderFile(RunMemo& memo, const std::wstring& path);
// The same for a file that may not be an image: null, and nothing kept of
// it, when it is not one that maps.
const FileRecord* keepFolderImage(RunMemo& memo, const std::wstring& path);

// A run over a folder, before each root's walk: no module is scanned yet.
void forgetScans(RunMemo& memo);

// findModule's answer for `name` (UTF-8), searched for the first time only.
// With a profile, the EXE directory and then the profile's names.
LocatedModule& locateOnce(RunMemo& memo, const std::wstring& exeDir, const std::string& name,
                          const ModuleSearch& search);

// The file at `path`, found in a side-by-side assembly, as a located module.
LocatedModule& locateAssemblyFileOnce(RunMemo& memo, const std::wstring& path);

// Where the API-set host `host` lies: in `systemDir` alone, as Windows
// loads hosts; searched for the first time only. Not found when there is no
// system directory, or when `host` holds a separator or a drive. With a
// profile, among the profile's names.
LocatedModule& locateHostOnce(RunMemo& memo, const std::wstring& systemDir, const std::wstring& host);

// The record of the file a found module names (`path`: its located path,
// unpacked), read the first time it is asked for, and its exports the first
// time they are asked for: with the rest when asked for at once, else by a
// mapping of their own. With `followed`, a file the walk will scan keeps
// what the scan needs from that same read.
FileRecord& inspectOnce(RunMemo& memo, LocatedModule& module, const std::wstring& path, bool withExports,
                        bool followed = false);
// The same, the path unpacked only when the file is to be read.
FileRecord& inspectOnce(RunMemo& memo, LocatedModule& module, bool withExports);

// How the walk's taking of a module for its scan begins.
enum class ScanStart {
  Done,        // its file was taken already, under this key or, as a link, another
  Unreadable,  // the file does not map: `mapError` says why
  Ready,       // `input` holds what the scan needs
};

// Takes the module `module` names for its scan (`fullPath`: its located
// path made absolute). What the scan needs is the read kept from its found
// line when that was under the same path, else a read now. A key taken once
// is Done ever after, an unreadable one included.
ScanStart startScan(RunMemo& memo, LocatedModule& module, const std::wstring& fullPath, ScanInput& input,
                    uint32_t& mapError);
