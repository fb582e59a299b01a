#include "app/run_memo.h"

#include <utility>

#include "image/file_version.h"
#include "image/header_machine.h"
#include "image/machine.h"
#include "locate/device_names.h"
#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "pe/headers.h"
#include "pe/imports.h"
#include "pe/manifest.h"
#include "platform/file_system.h"
#include "platform/mapped_image.h"
#include "platform/text.h"

namespace {

// A scan's reading of a DLL's own manifest: its bytes, for --loader.
ManifestReading manifestReading(const RunMemo& memo) {
  return memo.scanManifests ? ManifestReading::Bytes : ManifestReading::None;
}

// What the records hold at most of what scans are still to use: past it,
// the oldest is let go and its scan reads the file itself (the walk takes
// the modules found last first). A folder of thousands of modules importing
// each other keeps thousands waiting, each with a few hundred bytes of
// names: 4 MiB keeps the 7,000 of a folder of 10,000. Imported functions
// take several times that, beside the export tables a run with --exports
// keeps: then a few hundred modules are kept.
size_t maxScanBytesHeld(const RunMemo& memo) { return memo.scanFunctions ? size_t{128} << 10 : size_t{4} << 20; }

// A version's text: digits and dots only.
std::string asciiText(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The table every file without exports shares.
const std::shared_ptr<const pe::ExportTable>& noExports() {
  static const std::shared_ptr<const pe::ExportTable> none = std::make_shared<const pe::ExportTable>();
  return none;
}

// The export table of `image` into `file`, with what became of its reading.
void readExportsOf(const pe::Image& image, FileRecord& file) {
  auto table = std::make_shared<pe::ExportTable>();
  file.exportStatus = pe::readExportTable(image, *table);
  file.exports = file.exportStatus == pe::ReadStatus::Read ? std::move(table) : noExports();
}

void readScanInput(const platform::MappedImage& mapped, const pe::Image& image, bool functions, ManifestReading manifest,
                   ScanInput& input) {
  platform::FileIdentity identity;
  if (platform::fileIdentityOf(mapped.file, identity)) input.identity = identity;
  readMachine(image, input.machine);
  input.dll = image.status == pe::ReadStatus::Read && (image.headers.characteristics & pe::kDllCharacteristic) != 0;
  pe::collectImportNames(image, input.names, &input.firstDelayLoad);
  if (manifest == ManifestReading::Bytes) {
    input.hasManifest = pe::readManifestResource(image, pe::kDllManifestId, input.manifest);
  } else if (manifest == ManifestReading::Presence) {
    uint32_t rva = 0;
    uint32_t size = 0;
    input.hasManifest = pe::findManifestResource(image, pe::kDllManifestId, rva, size) == pe::ReadStatus::Read;
  }
  if (!functions) return;
  input.functions = std::make_unique<pe::ImporterFunctions>();
  pe::collectImportedFunctions(image, *input.functions);
}

// About what `input` keeps in memory.
size_t heldBytes(const ScanInput& input) {
  size_t bytes = sizeof input + input.names.capacity() * sizeof(std::string) + input.manifest.capacity();
  for (const std::string& name : input.names) bytes += name.size() < sizeof(std::string) / 2 ? 0 : name.capacity();
  if (!input.functions) return bytes;
  bytes += sizeof *input.functions + input.functions->nameText.capacity();
  for (const auto& [module, functions] : input.functions->byModule)
    bytes += 64 + module.capacity() + functions.functions.capacity() * sizeof(pe::ImportedFunction);
  return bytes;
}

// Gives `record` the record standing for the file of `identity`: the first
// one read with it.
void linkIdentity(RunMemo& memo, FileRecord& record, const platform::FileIdentity& identity) {
  if (record.sameFile != nullptr) return;
  FileRecord* first = memo.byIdentity.try_emplace(identity, &record).first->second;
  if (first != &record) record.sameFile = first;
}

// Takes the scan's input out of `record`.
std::unique_ptr<ScanInput> letGo(RunMemo& memo, FileRecord& record) {
  std::unique_ptr<ScanInput> input = std::move(record.toScan);
  if (!input) return input;
  memo.scanBytesHeld -= heldBytes(*input);
  // Mostly the newest is taken, the walk's stack being last in, first out.
  while (!memo.held.empty() && !memo.held.back()->toScan) memo.held.pop_back();
  return input;
}

void releaseScanInput(RunMemo& memo, FileRecord& record) { letGo(memo, record); }

void holdScanInput(RunMemo& memo, FileRecord& record) {
  if (record.toScan->identity) linkIdentity(memo, record, *record.toScan->identity);
  // A link to a file scanned already is not scanned again.
  if (fileOf(record).scanned) {
    record.toScan.reset();
    return;
  }
  memo.scanBytesHeld += heldBytes(*record.toScan);
  memo.held.push_back(&record);
  // The newest is kept whatever its size: it is as large as the image made it.
  while (memo.held.size() > 1 && (!memo.held.front()->toScan || memo.scanBytesHeld > maxScanBytesHeld(memo))) {
    releaseScanInput(memo, *memo.held.front());
    memo.held.pop_front();
  }
}

}  // namespace

void readFile(const std::wstring& path, FileReading reading, FileRecord& file) {
  platform::MappedImage mapped;
  if (platform::mapImage(path, mapped)) {
    // The headers are parsed here once, for every reader of this mapping.
    const pe::Image image = pe::readImage(mapped.view);
    readMachine(image, file.machine);
    file.version = asciiText(fileVersion(path, &image));
    if (reading.exports) readExportsOf(image, file);
    if (reading.scan) {
      file.toScan = std::make_unique<ScanInput>();
      readScanInput(mapped, image, reading.functions, reading.manifest, *file.toScan);
    }
  } else {
    file.mapError = platform::lastError();
    readFileHeaderMachine(path, file.machine);
    file.version = asciiText(fileVersion(path, nullptr));
    if (reading.exports) file.exports = noExports();
  }
}

void readExports(const std::wstring& path, FileRecord& file) {
  platform::MappedImage mapped;
  if (!file.mapError && platform::mapImage(path, mapped)) {
    readExportsOf(pe::readImage(mapped.view), file);
  } else {
    file.exports = noExports();
  }
}

namespace {

// `name` among the profile's modules: the file's facts as the profile has
// them, kept under the path a found line shows.
void locateInProfile(RunMemo& memo, const std::string& utf8Name, const std::wstring& name, LocatedModule& located) {
  const ProfileModule* module = findProfileModule(*memo.profile, utf8Name);
  if (module == nullptr) return;
  const std::wstring path = profilePath(*memo.profile, name);
  located.packedPath = packPath(path);
  auto [at, added] = memo.files.try_emplace(moduleKey(path));
  located.file = &at->second;
  if (!added) return;
  FileRecord& file = at->second;
  file.key = &at->first;
  file.path = &located.packedPath;
  file.fromProfile = true;
  file.machine = module->machine;
  file.version = profileVersion(*memo.profile, *module);
  // The profile is kept for the run; a table is read from it when the
  // profile was read for --exports.
  std::shared_ptr<const pe::ExportTable> exports = profileExports(*memo.profile, *module);
  file.exports = exports ? std::move(exports) : noExports();
}

// The loader's order; with a profile, its KnownDLLs and the EXE directory,
// then the profile in place of the system directory.
void locateByLoader(RunMemo& memo, const std::wstring& exeDir, const std::string& name, const std::wstring& wide,
                    LocatedModule& located) {
  if (memo.profile == nullptr) {
    const LoaderFind found = findByLoader(exeDir, wide, *memo.loader);
    located.packedPath = packPath(found.path);
    located.rule = found.rule;
    return;
  }
  if (isReservedDeviceName(wide)) return;
  const bool known = isKnownDll(*memo.loader, wide);
  if (!known) {
    // A plugin's own folder, then its host's; else the EXE directory.
    const std::wstring& applicationDir = memo.loader->applicationDir;
    located.packedPath = packPath(findModule(exeDir, wide, ModuleSearch{std::wstring(), false, {}}));
    located.rule = applicationDir.empty() ? LoaderRule::ExeDir : LoaderRule::LoadDir;
    if (located.packedPath.empty() && !applicationDir.empty()) {
      located.packedPath = packPath(findModule(applicationDir, wide, ModuleSearch{std::wstring(), false, {}}));
      located.rule = LoaderRule::ExeDir;
    }
  }
  if (located.packedPath.empty()) {
    locateInProfile(memo, name, wide, located);
    located.rule = known ? LoaderRule::KnownDll : LoaderRule::SystemDir;
  }
  if (located.packedPath.empty()) located.rule = LoaderRule::None;
}

}  // namespace

LocatedModule& locateOnce(RunMemo& memo, const std::wstring& exeDir, const std::string& name,
                          const ModuleSearch& search) {
  auto [at, added] = memo.names.try_emplace(memo.nameScope + name);
  LocatedModule& located = at->second;
  if (added) {
    const std::wstring wide = platform::utf8ToWide(name);
    if (memo.loader != nullptr) {
      locateByLoader(memo, exeDir, name, wide, located);
    } else if (memo.profile == nullptr) {
      located.packedPath = packPath(findModule(exeDir, wide, search));
    } else {
      // The EXE directory (and the search's further folders) alone, then the
      // profile in place of the system directory.
      located.packedPath = packPath(findModule(exeDir, wide, ModuleSearch{std::wstring(), false, search.moreDirs}));
      if (located.packedPath.empty() && !isReservedDeviceName(wide)) locateInProfile(memo, name, wide, located);
    }
  }
  return located;
}

LocatedModule& locateAssemblyFileOnce(RunMemo& memo, const std::wstring& path) {
  auto [at, added] = memo.assemblyFiles.try_emplace(path);
  if (added) {
    at->second.packedPath = packPath(path);
    at->second.rule = LoaderRule::SideBySide;
  }
  return at->second;
}

LocatedModule& locateHostOnce(RunMemo& memo, const std::wstring& systemDir, const std::wstring& host) {
  auto [at, added] = memo.hosts.try_emplace(pe::asciiLower(host));
  if (added && memo.profile != nullptr) {
    locateInProfile(memo, platform::toUtf8(host), host, at->second);
    return at->second;
  }
  // A host is a file name: one naming a folder or a drive would lead out of
  // the system directory.
  if (added && !systemDir.empty() && host.find_first_of(L"\\/:") == std::wstring::npos) {
    // The system directory as the one place searched: no other step.
    at->second.packedPath = packPath(findModule(systemDir, host, ModuleSearch{std::wstring(), false, {}}));
  }
  return at->second;
}

const pe::ExportTable& exportTableOf(const FileRecord& file) {
  static const pe::ExportTable none;
  return file.exports ? *file.exports : none;
}

FileRecord& inspectOnce(RunMemo& memo, LocatedModule& module, const std::wstring& path, bool withExports,
                        bool followed) {
  if (module.file == nullptr) {
    auto [at, added] = memo.files.try_emplace(moduleKey(fullPath(path)));
    module.file = &at->second;
    if (added) {
      FileRecord& file = at->second;
      file.key = &at->first;
      file.path = &module.packedPath;
      // With --exports, what a scan needs takes so much room that once one
      // more of the size held so far would pass the bound, a module is read
      // without it and its scan reads the file: collecting it here only to
      // let the oldest go would be work for nothing.
      const size_t held = memo.held.size();
      const bool room = !memo.scanFunctions || held == 0 ||
                        memo.scanBytesHeld + memo.scanBytesHeld / held <= maxScanBytesHeld(memo);
      const bool scan = followed && room && memo.scannedUnder && file.key->starts_with(*memo.scannedUnder);
      readFile(path, {withExports, scan, memo.scanFunctions, manifestReading(memo)}, file);
      if (file.toScan) holdScanInput(memo, file);
    }
  }
  if (withExports && !module.file->exports) readExports(path, *module.file);
  return *module.file;
}

FileRecord& inspectOnce(RunMemo& memo, LocatedModule& module, bool withExports) {
  if (module.file != nullptr && (!withExports || module.file->exports)) return *module.file;
  return inspectOnce(memo, module, unpackPath(module.packedPath), withExports);
}

namespace {

// What the scan of `module` needs: false, with `mapError`, when the file does
// not map.
bool takeScanInput(RunMemo& memo, LocatedModule& module, const std::wstring& fullPath, ScanInput& input,
                   uint32_t& mapError) {
  FileRecord& record = *module.file;
  // Read under another spelling of the same key: not necessarily the same
  // file on a system that tells letter case apart.
  const bool sameRead = *record.path == module.packedPath;
  if (sameRead && record.toScan) {
    // A module removed since its found line cannot be scanned, as when each
    // was a read of its own: one look at the path, in place of that read.
    const uint32_t attributes = platform::getFileAttributes(fullPath);
    if (attributes == platform::kInvalidFileAttributes) {
      mapError = platform::lastError();
      releaseScanInput(memo, record);
      return false;
    }
    if ((attributes & platform::kDirectoryAttribute) == 0) {
      input = std::move(*letGo(memo, record));
      return true;
    }
  }
  releaseScanInput(memo, record);
  if (record.kept) {
    input.identity = record.kept->identity;
    input.machine = record.kept->machine;
    input.dll = record.kept->dll;
    input.names = record.kept->names;
    input.firstDelayLoad = record.kept->firstDelayLoad;
    if (record.kept->functions) input.functions = std::make_unique<pe::ImporterFunctions>(*record.kept->functions);
    // A folder's images are kept for the whole run: a manifest, up to 1 MiB,
    // is read when the walk takes the image that has one, not held.
    platform::MappedImage mapped;
    if (record.kept->hasManifest && platform::mapImage(fullPath, mapped)) {
      input.hasManifest = pe::readManifestResource(pe::readImage(mapped.view), pe::kDllManifestId, input.manifest);
    }
    return true;
  }
  if (sameRead && record.mapError) {
    mapError = *record.mapError;
    return false;
  }
  platform::MappedImage mapped;
  if (!platform::mapImage(fullPath, mapped)) {
    mapError = platform::lastError();
    return false;
  }
  readScanInput(mapped, pe::readImage(mapped.view), memo.scanFunctions, manifestReading(memo), input);
  return true;
}

}  // namespace

ScanStart startScan(RunMemo& memo, LocatedModule& module, const std::wstring& fullPath, ScanInput& input,
                    uint32_t& mapError) {
  FileRecord& record = *module.file;
  if (record.scanned || fileOf(record).scanned) {
    releaseScanInput(memo, record);
    return ScanStart::Done;
  }
  // Taken before it is read: a module that cannot be read is tried once.
  record.scanned = true;
  memo.taken.push_back(&record);
  if (!takeScanInput(memo, module, fullPath, input, mapError)) return ScanStart::Unreadable;
  if (input.identity) linkIdentity(memo, record, *input.identity);
  FileRecord& file = fileOf(record);
  if (&file != &record && file.scanned) return ScanStart::Done;
  file.scanned = true;
  memo.taken.push_back(&file);
  return ScanStart::Ready;
}

LocatedModule& keepFolderFile(RunMemo& memo, const std::wstring& path) {
  LocatedModule& located = memo.folderFiles.emplace_back();
  located.packedPath = packPath(path);
  auto [at, added] = memo.files.try_emplace(moduleKey(fullPath(path)));
  located.file = &at->second;
  FileRecord& file = at->second;
  if (!added) return located;
  file.key = &at->first;
  file.path = &located.packedPath;
  readFile(path,
           {false, true, memo.scanFunctions, memo.scanManifests ? ManifestReading::Presence : ManifestReading::None},
           file);
  if (!file.toScan) return located;
  if (file.toScan->identity) linkIdentity(memo, file, *file.toScan->identity);
  file.kept = std::move(file.toScan);
  return located;
}

const FileRecord* keepFolderImage(RunMemo& memo, const std::wstring& path) {
  const size_t records = memo.files.size();
  LocatedModule& located = keepFolderFile(memo, path);
  if (located.file->kept) return located.file;
  // A folder may hold a million files named like images: none that is not
  // one is held.
  if (memo.files.size() > records) memo.files.erase(ModuleKey(*located.file->key));
  memo.folderFiles.pop_back();
  return nullptr;
}

void forgetScans(RunMemo& memo) {
  for (FileRecord* file : memo.taken) file->scanned = false;
  memo.taken.clear();
}
