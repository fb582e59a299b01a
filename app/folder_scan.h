// The walk of a whole program folder: every regular file under it that is a
// PE image by its content, each file once, in path order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_identity.h"

struct FolderImage {
  std::wstring path;  // the folder's path joined with the names below it
  uint16_t machine = 0;
  bool exe = false;  // the file header does not mark it a DLL
};

struct FolderScan {
  std::vector<FolderImage> images;  // by path, each file once
  // One line each, in the order met: folders that could not be listed, files
  // that could not be read, paths too long to be used.
  std::vector<std::wstring> notes;
  uint64_t entries = 0;  // entries listed, for progress
};

// Walks `dir` (absolute) and every folder below it. Links are not followed:
// a link to a folder would lead out of DIR or round in a loop, and a link to
// a file of the folder leads to a file the walk meets under its own path (one
// to a file elsewhere is not the folder's). Hard links to one file give the
// first path. FIFOs, sockets and devices are passed over unopened. `tick` is
// called after each entry.
// `readAsImage`, when given, is asked first about a file named as images are
// (.exe, .dll, .node, .pyd, ...): true when it read the file as an image,
// with `image` and `identity` filled; a file it does not take is read by its
// first bytes as any other.
using ReadAsImage = std::function<bool(const std::wstring& path, FolderImage& image, platform::FileIdentity& identity)>;
void scanFolder(const std::wstring& dir, FolderScan& scan, const std::function<void(const FolderScan&)>& tick = {},
                const ReadAsImage& readAsImage = {});
