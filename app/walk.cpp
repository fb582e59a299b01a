#include "app/walk.h"

#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/module_key.h"
#include "image/file_version.h"
#include "image/header_machine.h"
#include "image/import_names.h"
#include "image/machine.h"
#include "locate/module_search.h"
#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "pe/imports.h"
#include "platform/file_system.h"
#include "platform/mapped_image.h"
#include "report/report_lines.h"

namespace {

// A large folder pushes the same few paths over and over, and a deep one
// keeps tens of thousands waiting: each distinct path is held once, in the
// pool, and the stack refers to it.
using PathPool = std::unordered_set<std::wstring>;
using WorkStack = std::vector<const std::wstring*>;  // taken from the back
using VisitedSet = std::unordered_set<ModuleKey>;
using SeenNameSet = std::unordered_set<std::string>;

struct ScanCounters {
  int32_t missing = 0;
  int32_t archMismatch = 0;
  // Map-error lines and found lines without a machine: not in the summary,
  // but a module that cannot be loaded fails the run.
  uint64_t unreadable = 0;
};

// The machine of the image at `path`, or 0 when it cannot be read. A file
// the system will not map (another machine's image, or one cut short) may
// still name its machine in its headers.
uint16_t machineOf(const std::wstring& path) {
  uint16_t machine = 0;
  platform::MappedImage image;
  if (platform::mapImage(path, image)) {
    readMachine(image.view, machine);
    platform::unmapImage(image);
  } else {
    readFileHeaderMachine(path, machine);
  }
  return machine;
}

struct WalkContext {
  const std::wstring& exeDir;
  const ModuleKey& exeDirKey;  // of the EXE directory's full path
  uint16_t exeMachine;
  ReportLog& log;
  PathPool& pathPool;
  WorkStack& workStack;
  ScanCounters& counters;
};

void handleName(WalkContext& walk, const std::string& name, SeenNameSet& seen) {
  std::string folded = pe::asciiLower(name);
  if (!seen.insert(folded).second) return;
  std::wstring wideName = utf8ToWide(name);
  if (isApiSetName(folded)) {
    writeSkipLine(walk.log, wideName);
    return;
  }
  std::wstring located = findModule(walk.exeDir, wideName);
  if (located.empty()) {
    ++walk.counters.missing;
    writeMissingLine(walk.log, wideName);
    return;
  }
  uint16_t machine = machineOf(located);
  std::wstring version = fileVersion(located);
  bool mismatch = walk.exeMachine != 0 && machine != 0 && machine != walk.exeMachine;
  if (mismatch) ++walk.counters.archMismatch;
  if (machine == 0) ++walk.counters.unreadable;
  writeFoundLine(walk.log, wideName, located, version, machineName(machine), mismatch);

  // Follow what lies under the EXE directory. The test is on the text: a
  // sibling whose name begins with the directory's name is followed too.
  std::wstring absolute = fullPath(located);
  if (moduleKey(absolute).starts_with(walk.exeDirKey)) {
    walk.workStack.push_back(&*walk.pathPool.insert(std::move(absolute)).first);
  }
}

}  // namespace

int walkDependencies(const std::wstring& targetPath, const std::wstring& exeDir, ReportLog& log) {
  const uint16_t exeMachine = machineOf(targetPath);
  writeExeMachineLine(log, machineName(exeMachine));

  PathPool pathPool{targetPath};
  WorkStack workStack{&*pathPool.begin()};
  VisitedSet visited;
  ScanCounters counters;
  // The EXE directory's full path is the same for every name of the run.
  const ModuleKey exeDirKey = moduleKey(fullPath(exeDir));
  WalkContext walk{exeDir, exeDirKey, exeMachine, log, pathPool, workStack, counters};

  while (!workStack.empty()) {
    const std::wstring modulePath = fullPath(*workStack.back());
    workStack.pop_back();
    // Visited before mapping: a module that cannot be mapped is counted
    // once and never tried again.
    if (!visited.insert(moduleKey(modulePath)).second) continue;

    platform::MappedImage image;
    if (!platform::mapImage(modulePath, image)) {
      writeMapErrorLine(log, modulePath, platform::lastError());
      ++counters.unreadable;
      continue;
    }
    uint16_t moduleMachine = 0;
    readMachine(image.view, moduleMachine);
    writeModuleLine(log, modulePath, machineName(moduleMachine));
    pe::ImportNameList names;
    pe::collectImportNames(image.view, names);
    // Released before its names are handled: one image mapped at a time.
    platform::unmapImage(image);

    SeenNameSet seen;
    for (const std::string& name : names) handleName(walk, name, seen);
  }

  writeSummaryLine(log, counters.missing, counters.archMismatch, visited.size());
  writeEndLine(log);
  bool failed = counters.missing > 0 || counters.archMismatch > 0 || counters.unreadable > 0;
  return failed ? 1 : 0;
}
