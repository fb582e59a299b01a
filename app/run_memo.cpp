#include "app/run_memo.h"

#include <utility>

#include "image/file_version.h"
#include "image/header_machine.h"
#include "image/import_names.h"
#include "image/machine.h"
#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "pe/headers.h"
#include "platform/mapped_image.h"

namespace {

// A version's text: digits and dots only.
std::string asciiText(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::unique_ptr<const pe::ExportTable> exportTable(const pe::ImageView& view) {
  auto table = std::make_unique<pe::ExportTable>();
  if (!pe::readExportTable(view, *table)) return nullptr;
  return table;
}

// Machine, version and, when asked, exports, all from one mapping. A file the
// system will not map still shows its machine from its headers.
void readFile(const std::wstring& path, bool withExports, InspectedFile& file) {
  file.inspected = true;
  platform::DirectorySet walked = platform::directoryBit(pe::kResourceDirectory);
  if (withExports) walked |= platform::directoryBit(pe::kExportDirectory);
  platform::MappedImage image;
  if (platform::mapImage(path, image, walked)) {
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
  if (file.mapped && platform::mapImage(path, image, platform::directoryBit(pe::kExportDirectory))) {
    file.exports = exportTable(image.view);
  }
}

}  // namespace

LocatedModule& locateOnce(RunMemo& memo, const std::wstring& exeDir, const std::string& name,
                          const ModuleSearch& search) {
  auto at = memo.names.find(name);
  if (at == memo.names.end()) {
    LocatedModule located;
    located.packedPath = packPath(findModule(exeDir, utf8ToWide(name), search));
    at = memo.names.emplace(name, std::move(located)).first;
  }
  return at->second;
}

LocatedModule& locateHostOnce(RunMemo& memo, const std::wstring& systemDir, const std::wstring& host) {
  auto [at, added] = memo.hosts.try_emplace(pe::asciiLower(host));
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
