/*
 * Decides where each of a run's extra documents goes and writes it there. openDocumentOutput
 * checks a path before the run: "-" means standard output. It then refuses empty paths, reserved
 * device names, files of the run, directories, paths that cannot be looked at, links to nothing
 * and images. It opens a FIFO or device as it is, and otherwise creates a temporary file beside
 * the final path. documentsShareAFile and documentSpareRunFiles check file identities again later,
 * the second one also against every path a RunRecord names. finishDocumentOutput writes through a
 * sink and moves the temporary file into place, while abandonDocumentOutput closes the output and
 * removes any temporary file.
 */
#include "app/run_outputs.h"

#include <algorithm>
#include <unordered_set>

#include "locate/device_names.h"
#include "pe/ascii_fold.h"
#include "platform/file_system.h"
#include "platform/standard_output.h"

namespace {

bool toStandardOutput(const DocumentOutput& out) { return out.path == L"-"; }

// Always returns false, so callers can write `return ok || refuse(...)`. The message reads option,
// path, then reason.
bool refuse(const DocumentOutput& out, const std::wstring& why, std::wstring& error) {
  error = out.option + L" " + out.path + L": " + why;
  return false;
}

bool among(const std::vector<platform::FileIdentity>& files, const platform::FileIdentity& identity) {
  return std::find(files.begin(), files.end(), identity) != files.end();
}

// Whether any file `record` names (the target, each module scanned, each
// module found) is `identity`.
bool recordNames(const RunRecord& record, const platform::FileIdentity& identity) {
  // A module is named by many found lines (KERNEL32.dll by nearly every
  // module): each path is looked at once.
  std::unordered_set<std::wstring> seen;
  // Each distinct path text costs one pathFacts call. A repeated text returns false because its
  // first look already returned false, or the search would have ended.
  auto is = [&](const std::wstring& path) {
    if (!seen.insert(path).second) return false;
    const platform::PathFacts facts = platform::pathFacts(path);
    return facts.identified && facts.identity == identity;
  };
  auto anyOf = [&](const std::vector<ModuleRecord>& modules) {
    for (const ModuleRecord& module : modules) {
      if (is(module.path)) return true;
      for (const ImportRecord& import : module.imports) {
        // Imports answered by a profile name no file on this machine, so they are skipped.
        if (import.kind == ImportKind::Found && !import.fromProfile && is(import.locatedPath)) return true;
      }
    }
    return false;
  };
  if (is(record.target) || anyOf(record.modules)) return true;
  // A run over a folder: every root's, and the roots only listed too.
  for (const RootRecord& root : record.roots) {
    if (is(root.path) || anyOf(root.modules)) return true;
  }
  return false;
}

}  // namespace

// A file that is unreadable or shorter than two bytes counts as not an image.
bool isImageFile(const std::wstring& path) {
  char start[2] = {};
  return platform::readFileStart(path, start, sizeof start) == sizeof start && start[0] == 'M' &&
         start[1] == 'Z';
}

bool namesDeviceUnawares(const std::wstring& path) {
  // Only the final component is compared to "NUL", upper-cased in ASCII. So "out\nul" is let
  // through, while any other reserved name isReservedDeviceName matches is refused.
  if (!platform::deviceNamesReserved() || !isReservedDeviceName(path)) return false;
  const size_t separator = path.find_last_of(L"\\/:");
  std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
  for (wchar_t& c : name) c = pe::raiseAscii(c);
  return name != L"NUL";
}

bool openDocumentOutput(const std::wstring& option, const std::wstring& path,
                        const std::vector<platform::FileIdentity>& runFiles, DocumentOutput& out,
                        std::wstring& error) {
  out.option = option;
  out.path = path;
  if (toStandardOutput(out)) {
    return platform::prepareStandardOutput() || refuse(out, L"standard output is not open for writing", error);
  }
  if (path.empty()) return refuse(out, L"no file named", error);
  if (namesDeviceUnawares(path)) return refuse(out, L"names a DOS device", error);
  const platform::PathFacts facts = platform::pathFacts(path);
  // Identity is checked before kind, so a link leading to the log or the target is refused too.
  if (facts.identified && among(runFiles, facts.identity))
    return refuse(out, L"is a file of this run (the log or the target)", error);
  switch (facts.kind) {
    case platform::PathKind::Directory:
      return refuse(out, L"is a directory", error);
    case platform::PathKind::Unknown:
      return refuse(out, L"cannot be looked at", error);
    case platform::PathKind::LinkToNothing:
      // Creating a file through it would write where a link planted in a
      // shared folder points, a place the caller never named.
      return refuse(out, L"is a symbolic link to no file", error);
    case platform::PathKind::Other:
      // A FIFO or a device: replacing it would destroy it.
      return platform::openExistingForWriting(path, out.file) || refuse(out, L"cannot be opened for writing", error);
    case platform::PathKind::Regular:
      // Uses the path the link leads to, so a link to an image is refused as well.
      if (isImageFile(facts.finalPath)) return refuse(out, L"is an executable image", error);
      out.finalPath = facts.finalPath;
      break;
    case platform::PathKind::Absent:
      // Nothing exists yet, so the file is created under the path as given.
      out.finalPath = path;
      break;
  }
  // The new file keeps the permissions of the file it replaces, and createFileBeside fills
  // temporaryPath.
  return platform::createFileBeside(out.finalPath, facts.permissions, out.file, out.temporaryPath) ||
         refuse(out, L"cannot be created", error);
}

bool documentsShareAFile(const DocumentOutput& a, const DocumentOutput& b) {
  // Only documents written through a temporary file are compared; standard output, a FIFO or a
  // device gives false.
  if (a.temporaryPath.empty() || b.temporaryPath.empty()) return false;
  const platform::PathFacts factsA = platform::pathFacts(a.finalPath);
  const platform::PathFacts factsB = platform::pathFacts(b.finalPath);
  if (factsA.identified && factsB.identified) return factsA.identity == factsB.identity;
  // Two absent paths have no identity to compare, so sameNewFile decides whether they spell one
  // new file.
  return factsA.kind == platform::PathKind::Absent && factsB.kind == platform::PathKind::Absent &&
         platform::sameNewFile(a.finalPath, b.finalPath);
}

bool documentSpareRunFiles(const DocumentOutput& out, const std::vector<platform::FileIdentity>& runFiles,
                           const RunRecord* record, std::wstring& error) {
  if (toStandardOutput(out) || out.temporaryPath.empty()) return true;
  const platform::PathFacts facts = platform::pathFacts(out.finalPath);
  // A path with no identity, such as one not yet created, cannot be a run file or a module.
  if (!facts.identified) return true;
  if (among(runFiles, facts.identity)) return refuse(out, L"is a file of this run (the log or the target)", error);
  if (record != nullptr && recordNames(*record, facts.identity))
    return refuse(out, L"is a module this run read", error);
  return true;
}

bool finishDocumentOutput(DocumentOutput& out, const DocumentWriter& write, std::wstring& error) {
  if (toStandardOutput(out)) {
    return write([](std::string_view piece) { return platform::writeStandardOutput(piece.data(), piece.size()); }) ||
           refuse(out, L"standard output took not all of the document", error);
  }
  bool written =
      write([&](std::string_view piece) { return platform::writeOutputFile(out.file, piece.data(), piece.size()); });
  // The file is closed even after a failed write. A failed close also fails the document.
  bool closed = platform::closeOutputFile(out.file);
  // A FIFO or device was written directly, so there is nothing to move into place.
  if (out.temporaryPath.empty()) return (written && closed) || refuse(out, L"a write failed", error);
  if (written && closed && platform::replaceFile(out.temporaryPath, out.finalPath)) return true;
  // Reached on any failure. The old file at finalPath is left untouched.
  platform::removeFile(out.temporaryPath);
  return refuse(out, written && closed ? L"cannot be put in place" : L"a write failed", error);
}

void abandonDocumentOutput(DocumentOutput& out) {
  if (toStandardOutput(out)) return;
  platform::closeOutputFile(out.file);
  if (!out.temporaryPath.empty()) platform::removeFile(out.temporaryPath);
}
