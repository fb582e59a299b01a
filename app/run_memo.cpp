#include "app/run_memo.h"

#include <utility>

#include "image/file_version.h"
#include "image/header_machine.h"
#include "image/machine.h"
#include "locate/paths.h"
#include "pe/headers.h"
#include "platform/mapped_image.h"

namespace {

// Machine, version and, when asked, exports, all from one mapping. A file the
// system will not map still shows its machine from its headers.
InspectedFile readFile(const std::wstring& path, bool withExports) {
  InspectedFile file;
  platform::DirectorySet walked = platform::directoryBit(pe::kResourceDirectory);
  if (withExports) walked |= platform::directoryBit(pe::kExportDirectory);
  platform::MappedImage image;
  if (platform::mapImage(path, image, walked)) {
    file.mapped = true;
    readMachine(image.view, file.machine);
    file.version = fileVersion(path, &image);
    if (withExports) pe::readExportTable(image.view, file.exports);
  } else {
    readFileHeaderMachine(path, file.machine);
    file.version = fileVersion(path, nullptr);
  }
  file.exportsRead = withExports;
  return file;
}

void readExports(const std::wstring& path, InspectedFile& file) {
  file.exportsRead = true;
  platform::MappedImage image;
  if (file.mapped && platform::mapImage(path, image, platform::directoryBit(pe::kExportDirectory))) {
    pe::readExportTable(image.view, file.exports);
  }
}

}  // namespace

LocatedModule& locateOnce(RunMemo& memo, const std::wstring& exeDir, const std::wstring& name,
                          const ModuleSearch& search) {
  auto at = memo.names.find(name);
  if (at == memo.names.end()) {
    LocatedModule located;
    located.path = findModule(exeDir, name, search);
    at = memo.names.emplace(name, std::move(located)).first;
  }
  return at->second;
}

const InspectedFile& inspectOnce(RunMemo& memo, LocatedModule& module, bool withExports) {
  if (module.file == nullptr) {
    ModuleKey key = moduleKey(fullPath(module.path));
    auto at = memo.files.find(key);
    if (at == memo.files.end()) at = memo.files.emplace(std::move(key), readFile(module.path, withExports)).first;
    module.file = &at->second;
  }
  if (withExports && !module.file->exportsRead) readExports(module.path, *module.file);
  return *module.file;
}
