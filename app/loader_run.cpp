/*
 * Holds the state of a --loader run. prepareLoaderRun sets up the loader's search, the
 * side-by-side store and the target's activation context once. moduleContext adds each scanned
 * DLL's own context as it is met. findSideBySide looks a name up in the importer's context before
 * the target's. Contexts live in a deque, whose push_back keeps earlier elements in place, so
 * returned pointers stay usable as later DLLs are added.
 */
#include "app/loader_run.h"

#include "image/machine.h"
#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "platform/file_system.h"
#include "platform/profile_io.h"
#include "report/report_lines.h"

namespace {

void writeContextNotes(const ActivationContext& context, ReportLog& log) {
  for (const std::wstring& note : context.notes) writeNoteLine(log, L"manifest not read: " + note);
}

// The KnownDLLs list in effect: the profile's, or the running system's when
// the system directory is its own; false when there is none.
bool knownDllsOf(const ModuleSearch& search, const SystemProfile* profile, std::vector<std::wstring>& names) {
  if (profile != nullptr) {
    // A profile without a KnownDLLs list means none; the running system's list is not used in its
    // place.
    if (!profile->knownDlls) return false;
    names = *profile->knownDlls;
    return true;
  }
  // The running system's list is read only when no other system directory was given.
  return !search.systemDir && platform::knownDllNames(names);
}

}  // namespace

void prepareLoaderRun(LoaderRun& run, const std::wstring& targetPath, uint16_t exeMachine,
                      const ModuleSearch& search, const SystemProfile* profile, ReportLog& log) {
  const bool x86 = exeMachine == kMachineX86;
  // Any machine other than x86 is taken as amd64.
  run.architecture = x86 ? "x86" : "amd64";
  run.search.defaultSearch = search.defaultSearch;
  // A profile stands for the system directory; no folder of this machine is
  // one, and the Windows folder is not captured.
  const std::wstring system32 = profile == nullptr ? systemDirectoryOf(search) : std::wstring();
  run.search.windowsDir = windowsFolderOf(system32);
  if (!x86) {
    run.search.systemDir = system32;
  } else {
    // A profile holds a System32 only: a 32-bit target has no system
    // directory there.
    if (profile == nullptr && search.systemDir) {
      // With a system directory given, the 32-bit one is taken from beside it, not from the
      // running system.
      run.search.systemDir = wow64FolderBeside(system32);
    } else if (profile == nullptr) {
      wchar_t buffer[platform::kPathBufferLength] = {};
      const uint32_t n = platform::getSystemWow64Directory(buffer, platform::kPathBufferLength);
      // The result is used only for a length from 1 to one below the buffer size; anything else
      // leaves the directory empty, which the note below then reports.
      if (n > 0 && n < platform::kPathBufferLength) run.search.systemDir.assign(buffer, n);
    }
    writeNoteLine(log, run.search.systemDir.empty()
                                 ? L"no 32-bit system directory (SysWOW64): every system DLL is missing"
                                 : L"32-bit system directory: " + run.search.systemDir);
  }
  std::vector<std::wstring> known;
  if (knownDllsOf(search, profile, known)) {
    // Names are kept A-Z folded.
    for (std::wstring& name : known) run.search.knownDlls.push_back(pe::asciiLower(std::move(name)));
  } else {
    writeNoteLine(log, L"no KnownDLLs list: such names are searched for as any other");
  }
  run.store = sideBySideStoreOf(run.search.windowsDir);
  run.target = contextOfImage(targetPath, pe::kExeManifestId, true, run.architecture, run.store);
  writeContextNotes(run.target, log);
}

const ActivationContext* moduleContext(LoaderRun& run, const std::wstring& modulePath, const ScanInput& input,
                                       ReportLog& log) {
  if (!input.hasManifest) return nullptr;
  ActivationContext context =
      contextOfManifest(modulePath, input.manifest, parentDir(modulePath), run.architecture, run.store);
  writeContextNotes(context, log);
  // A context with no manifest path is not kept, so the module gets null, as when it has no
  // manifest.
  if (context.manifestPath.empty()) return nullptr;
  run.modules.push_back(std::move(context));
  return &run.modules.back();
}

std::wstring findSideBySide(const LoaderRun& run, const ActivationContext* importer, const std::string& name,
                            std::wstring& assembly) {
  if (importer != nullptr) {
    std::wstring path = findInContext(*importer, name, assembly);
    if (!path.empty()) return path;
  }
  return findInContext(run.target, name, assembly);
}
