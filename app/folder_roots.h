// Which images of a folder a run walks from, and by which rule.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "app/folder_scan.h"
#include "pe/imports.h"

struct FolderRoot {
  size_t image = 0;  // its index in the folder's images
  bool plugin = false;
  // A plugin's host: the folder's EXE it imports by name (the first such
  // import; the first by path of EXEs of that name). None: the folder's top
  // stands for the host's folder.
  std::optional<size_t> host;
};

// Every EXE, and every DLL whose file name no checked image of the folder
// (an x64 one, itself apart) imports, in the images' order. `imports[i]`
// holds what image i imports (ordinary and delay-loaded), by name as spelled.
std::vector<FolderRoot> folderRoots(const std::vector<FolderImage>& images,
                                    const std::vector<const pe::ImportNameList*>& imports);
