#include "app/run_memo.h"

#include <utility>

#include "image/file_version.h"
#include "image/header_machine.h"
#include "image/machine.h"
#include "locate/paths.h"
#include "platform/mapped_image.h"

namespace {

// Machine, version and, when asked, exports, all from one mapping. A file the
// system will not map still shows its machine from its headers.
InspectedFile readFile(const std::wstring& path, bool withExports) {
  InspectedFile file;
  platform::MappedImage image;
  if (platform::mapImage(path, image)) {
    file.mapped = true;
    readMachine(image.view, file.machine);
    file.version = fileVersion(path, &image);
    if (withExports) pe::readExportTable(image.view, file.exports);
  } else {
    readFileHeaderMachine(path, file.machine);
    file.version = fileVersion(path, nullptr);
  }
  return file;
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

const InspectedFile& inspectOnce(RunMemo& memo, const std::wstring& path) {
  ModuleKey key = moduleKey(fullPath(path));
  auto at = memo.files.find(key);
  if (at == memo.files.end()) at = memo.files.emplace(std::move(key), readFile(path, memo.readExports)).first;
  return at->second;
}

const InspectedFile& inspectOnce(RunMemo& memo, LocatedModule& module) {
  if (module.file == nullptr) module.file = &inspectOnce(memo, module.path);
  return *module.file;
}
