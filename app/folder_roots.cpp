/*
 * Picks the roots of a folder run from its images. Every EXE is a root, and a DLL becomes a plugin
 * root when no x64 image of the folder imports its file name. Names are compared A-Z folded, and a
 * plugin's host is the EXE its first matching import names.
 */
#include "app/folder_roots.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "image/machine.h"
#include "pe/ascii_fold.h"
#include "platform/text.h"

namespace {

// The file name of `path`, A-Z folded as the loader compares module names.
std::string foldedFileName(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return pe::asciiLower(platform::toUtf8(slash == std::wstring::npos ? path : path.substr(slash + 1)));
}

}  // namespace

std::vector<FolderRoot> folderRoots(const std::vector<FolderImage>& images,
                                    const std::vector<const pe::ImportNameList*>& imports) {
  std::vector<std::string> names;
  names.reserve(images.size());
  // Each file name's first EXE by path, and every name an x64 image imports.
  std::unordered_map<std::string, size_t> exes;
  std::unordered_set<std::string> imported;
  for (size_t i = 0; i < images.size(); ++i) {
    names.push_back(foldedFileName(images[i].path));
    // emplace keeps the first index for a name, so among EXEs of one name the first in the images'
    // order is the host.
    if (images[i].exe) exes.emplace(names[i], i);
  }
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i].machine != kMachineX64 || imports[i] == nullptr) continue;
    for (const std::string& name : *imports[i]) {
      std::string folded = pe::asciiLower(name);
      // An image that imports its own file name does not, by that, stop itself from being a root.
      if (folded != names[i]) imported.insert(std::move(folded));
    }
  }
  std::vector<FolderRoot> roots;
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i].exe) {
      roots.push_back({i, false, std::nullopt});
      continue;
    }
    if (imported.count(names[i]) != 0) continue;
    FolderRoot root{i, true, std::nullopt};
    // An image with no import list is walked as an empty one, so it gets no host.
    for (const std::string& name : imports[i] ? *imports[i] : pe::ImportNameList{}) {
      auto exe = exes.find(pe::asciiLower(name));
      if (exe == exes.end()) continue;
      root.host = exe->second;
      break;
    }
    roots.push_back(root);
  }
  return roots;
}
