#include "app/run_memo.h"

#include <utility>

#include "image/file_version.h"
#include "image/header_machine.h"
#include "image/import_names.h"
#include "image/machine.h"
#include "locate/device_names.h"
#include "locate/paths.h"
#include "report/utf8_text.h"
#include "pe/ascii_fold.h"
#include "platform/mapped_image.h"

namespace {

// A version's text: digits and dots only.
std::string asciiText(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::unique_ptr<const pe::ExportTable> exportTable(const pe::ImageView& view) {
  auto table = std::make_unique<pe::ExportTable>();
  if (!pe::readExportTable(view, *table)) return nullptr;
  return table;
}

}  // namespace

void readFile(const std::wstring& path, bool withExports, InspectedFile& file) {
  file.inspected = true;
  platform::MappedImage image;
  if (platform::mapImage(path, image)) {
    file.mapped = true;
    readMachine(image.view, file.machine);
    file.version = asciiText(fileVersion(path, &image));
    if (withExports) file.exports = exportTable(image.view);
  } else {
    readFileHeaderMachine(path, file.machine);
    file.version = asciiText(fileVersion(path, nullptr));
  }
  file.exportsRead = withExports;
}

void readExports(const std::wstring& path, InspectedFile& file) {
  file.exportsRead = true;
  platform::MappedImage image;
  if (file.mapped && platform::mapImage(path, image)) {
    file.exports = exportTable(image.view);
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
  auto at = memo.files.try_emplace(moduleKey(path)).first;
  located.key = &at->first;
  located.file = &at->second;
  InspectedFile& file = at->second;
  if (file.inspected) return;
  file.inspected = true;
  file.fromProfile = true;
  file.mapped = true;
  file.machine = module->machine;
  file.version = module->version;
  file.exportsRead = true;
  file.exports = module->exports;  // the profile is kept for the run
}

}  // namespace

LocatedModule& locateOnce(RunMemo& memo, const std::wstring& exeDir, const std::string& name,
                          const ModuleSearch& search) {
  auto at = memo.names.find(name);
  if (at == memo.names.end()) {
    LocatedModule located;
    const std::wstring wide = utf8ToWide(name);
    if (memo.profile == nullptr) {
      located.packedPath = packPath(findModule(exeDir, wide, search));
    } else {
      // The EXE directory alone, then the profile in place of the system directory.
      located.packedPath = packPath(findModule(exeDir, wide, ModuleSearch{std::wstring(), false}));
      if (located.packedPath.empty() && !isReservedDeviceName(wide)) locateInProfile(memo, name, wide, located);
    }
    at = memo.names.emplace(name, std::move(located)).first;
  }
  return at->second;
}

LocatedModule& locateHostOnce(RunMemo& memo, const std::wstring& systemDir, const std::wstring& host) {
  auto [at, added] = memo.hosts.try_emplace(pe::asciiLower(host));
  if (added && memo.profile != nullptr) {
    locateInProfile(memo, toUtf8(host), host, at->second);
    return at->second;
  }
  // A host is a file name: one naming a folder or a drive would lead out of
  // the system directory.
  if (added && !systemDir.empty() && host.find_first_of(L"\\/:") == std::wstring::npos) {
    // The system directory as the one place searched: no other step.
    at->second.packedPath = packPath(findModule(systemDir, host, ModuleSearch{std::wstring(), false}));
  }
  return at->second;
}

const pe::ExportTable& exportTableOf(const InspectedFile& file) {
  static const pe::ExportTable none;
  return file.exports ? *file.exports : none;
}

bool markScanned(RunMemo& memo, ModuleKey key) {
  InspectedFile& file = memo.files[std::move(key)];
  if (file.scanned) return false;
  file.scanned = true;
  return true;
}

const InspectedFile& inspectOnce(RunMemo& memo, LocatedModule& module, bool withExports) {
  if (module.file == nullptr) {
    const std::wstring path = unpackPath(module.packedPath);
    auto at = memo.files.try_emplace(moduleKey(fullPath(path))).first;
    module.key = &at->first;
    module.file = &at->second;
    if (!module.file->inspected) readFile(path, withExports, *module.file);
  }
  if (withExports && !module.file->exportsRead) readExports(unpackPath(module.packedPath), *module.file);
  return *module.file;
}
