#include "app/run_memo.h"

#include <utility>

#include "image/file_version.h"
#include "image/header_machine.h"
#include "locate/paths.h"

const std::wstring& locateOnce(RunMemo& memo, const std::wstring& exeDir, const std::wstring& name,
                               const ModuleSearch& search) {
  auto at = memo.locatedPaths.find(name);
  if (at == memo.locatedPaths.end()) {
    at = memo.locatedPaths.emplace(name, findModule(exeDir, name, search)).first;
  }
  return at->second;
}

const FoundFile& foundFileOnce(RunMemo& memo, const std::wstring& locatedPath) {
  ModuleKey key = moduleKey(fullPath(locatedPath));
  auto at = memo.foundFiles.find(key);
  if (at == memo.foundFiles.end()) {
    FoundFile file{machineOf(locatedPath), fileVersion(locatedPath)};
    at = memo.foundFiles.emplace(std::move(key), std::move(file)).first;
  }
  return at->second;
}
