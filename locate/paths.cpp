#include "locate/paths.h"

#include "locate/device_names.h"
#include "platform/file_system.h"

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// How many leading characters of `path` are its root, separator included:
// "/" or "\", "X:\", "\\?\X:\", "\\server\share\"; 0 when it has none.
size_t rootLength(const std::wstring& path) {
  auto driveRootAt = [&](size_t at) {
    return path.size() > at + 2 && path[at + 1] == L':' && isSeparator(path[at + 2]);
  };
  if (driveRootAt(0)) return 3;
  if (path.empty() || !isSeparator(path[0])) return 0;
  if (path.size() < 2 || !isSeparator(path[1])) return 1;
  if (path.size() > 3 && (path[2] == L'?' || path[2] == L'.') && isSeparator(path[3])) {
    return driveRootAt(4) ? 7 : 0;
  }
  // \\server\share\: the separator after the share's name ends the root.
  size_t server = path.find_first_of(L"\\/", 2);
  if (server == std::wstring::npos || server == 2) return 0;
  size_t share = path.find_first_of(L"\\/", server + 1);
  if (share == std::wstring::npos || share == server + 1) return 0;
  return share + 1;
}

}  // namespace

std::wstring fullPath(const std::wstring& path) {
  wchar_t buffer[platform::kPathBufferLength] = {};
  uint32_t n = platform::getFullPathName(path, platform::kPathBufferLength, buffer);
  if (n == 0 || n >= platform::kPathBufferLength) return path;
  return std::wstring(buffer, n);
}

std::wstring parentDir(const std::wstring& path) {
  size_t last = path.find_last_of(L"\\/");
  if (last == std::wstring::npos) return L".";
  // The root keeps its own separator: "D:" alone would mean the current
  // directory of drive D, and "" the current directory.
  if (last + 1 == rootLength(path)) return path.substr(0, last + 1);
  return path.substr(0, last);
}

std::wstring joinPath(const std::wstring& dir, const std::wstring& name) {
  if (dir.empty()) return name;
  wchar_t last = dir.back();
  if (last == L'\\' || last == L'/') return dir + name;
  return dir + platform::pathSeparator() + name;
}

bool isRegularFile(const std::wstring& path) {
  // Asking about a device name would reach the device itself.
  if (isReservedDeviceName(path)) return false;
  // The system would take the path up to a U+0000 in it, naming another
  // file.
  if (path.find(L'\0') != std::wstring::npos) return false;
  uint32_t attributes = platform::getFileAttributes(path);
  if (attributes == platform::kInvalidFileAttributes) return false;
  return (attributes & platform::kDirectoryAttribute) == 0;
}

bool isDirectory(const std::wstring& path) {
  uint32_t attributes = platform::getFileAttributes(path);
  return attributes != platform::kInvalidFileAttributes &&
         (attributes & platform::kDirectoryAttribute) != 0;
}
