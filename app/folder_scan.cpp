#include "app/folder_scan.h"

#include <algorithm>
#include <unordered_map>

#include "image/header_machine.h"
#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "pe/headers.h"
#include "platform/file_system.h"
#include "platform/folder_listing.h"
#include "platform/output_file.h"

namespace {

// A path the rest of the run can use: Windows takes at most 259 characters
// without the long-path prefix, and every search buffer holds that many.
// This also bounds how deep the walk goes, however deep the folder is nested.
bool usablePath(const std::wstring& path) { return platform::utf16Length(path) < platform::kPathBufferLength; }

struct Found {
  FolderImage image;
  platform::FileIdentity identity;
};

// A name images are given: such a file is most likely one, and reading it
// as one at once spares a read of its first bytes.
bool namedAsImage(const std::wstring& name) {
  static const wchar_t* const kExtensions[] = {L".exe", L".dll", L".node", L".pyd", L".sys",
                                               L".ocx", L".cpl", L".drv",  L".scr", L".ax"};
  const std::wstring folded = pe::asciiLower(name);
  for (const wchar_t* extension : kExtensions)
    if (folded.ends_with(extension)) return true;
  return false;
}

void lookAtFile(const std::wstring& path, const std::wstring& name, FolderScan& scan, std::vector<Found>& found,
                const ReadAsImage& readAsImage) {
  if (readAsImage && namedAsImage(name)) {
    Found image;
    if (readAsImage(path, image.image, image.identity)) {
      found.push_back(std::move(image));
      return;
    }
  }
  pe::Headers headers;
  platform::FileIdentity identity;
  switch (readFileContent(path, headers, identity)) {
    case FileContent::NotImage:
      return;
    case FileContent::Unreadable:
      scan.notes.push_back(L"cannot be read, not checked: " + path);
      return;
    case FileContent::Image:
      break;
  }
  found.push_back({{path, headers.machine, (headers.characteristics & pe::kDllCharacteristic) == 0}, identity});
}

}  // namespace

void scanFolder(const std::wstring& dir, FolderScan& scan, const std::function<void(const FolderScan&)>& tick,
                const ReadAsImage& readAsImage) {
  std::vector<Found> found;
  // Folders still to list; each is listed once, as no link is followed.
  std::vector<std::wstring> pending{dir};
  // Each folder is listed once: where the system does not tell a link from a
  // folder (Wine shows a Linux link as what it leads to), a link round to a
  // folder above still ends.
  std::unordered_map<platform::FileIdentity, bool, platform::FileIdentityHash> listedFolders;
  while (!pending.empty()) {
    const std::wstring folder = std::move(pending.back());
    pending.pop_back();
    const platform::PathFacts facts = platform::pathFacts(folder);
    if (facts.identified && !listedFolders.emplace(facts.identity, true).second) continue;
    const bool listed = platform::listFolder(folder, [&](const platform::FolderEntry& entry) {
      ++scan.entries;
      if (entry.link || entry.kind == platform::EntryKind::Other) return;
      const std::wstring path = joinPath(folder, entry.name);
      if (!usablePath(path)) {
        scan.notes.push_back(L"path longer than 259 characters, not checked: " + path);
      } else if (entry.kind == platform::EntryKind::Folder) {
        pending.push_back(path);
      } else {
        lookAtFile(path, entry.name, scan, found, readAsImage);
      }
      if (tick) tick(scan);
    });
    if (!listed) scan.notes.push_back(L"folder cannot be listed, not checked: " + folder);
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.image.path < b.image.path; });
  std::unordered_map<platform::FileIdentity, bool, platform::FileIdentityHash> seen;
  for (Found& image : found) {
    if (!seen.emplace(image.identity, true).second) continue;
    scan.images.push_back(std::move(image.image));
  }
}
