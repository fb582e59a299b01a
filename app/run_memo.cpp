#include "app/run_memo.h"

#include <utility>

#include "image/file_version.h"
#include "image/header_machine.h"

LocatedModule& locateOnce(RunMemo& memo, const std::wstring& exeDir, const std::wstring& name,
                          const ModuleSearch& search) {
  auto at = memo.find(name);
  if (at == memo.end()) {
    LocatedModule located;
    located.path = findModule(exeDir, name, search);
    at = memo.emplace(name, std::move(located)).first;
  }
  return at->second;
}

const LocatedModule& inspectOnce(LocatedModule& module) {
  if (!module.inspected && !module.path.empty()) {
    module.machine = machineOf(module.path);
    module.version = fileVersion(module.path);
    module.inspected = true;
  }
  return module;
}
