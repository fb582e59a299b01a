#include "locate/paths.h"

#include "platform/file_system.h"

std::wstring fullPath(const std::wstring& path) {
  wchar_t buffer[platform::kPathBufferLength] = {};
  uint32_t n = platform::getFullPathName(path, platform::kPathBufferLength, buffer);
  if (n == 0 || n >= platform::kPathBufferLength) return path;
  return std::wstring(buffer, n);
}

std::wstring parentDir(const std::wstring& path) {
  size_t last = path.find_last_of(L"\\/");
  if (last == std::wstring::npos) return L".";
  return path.substr(0, last);
}

std::wstring joinPath(const std::wstring& dir, const std::wstring& name) {
  if (dir.empty()) return name;
  wchar_t last = dir.back();
  if (last == L'\\' || last == L'/') return dir + name;
  return dir + platform::pathSeparator() + name;
}

bool isRegularFile(const std::wstring& path) {
  uint32_t attributes = platform::getFileAttributes(path);
  if (attributes == platform::kInvalidFileAttributes) return false;
  return (attributes & platform::kDirectoryAttribute) == 0;
}

bool isDirectory(const std::wstring& path) {
  uint32_t attributes = platform::getFileAttributes(path);
  return attributes != platform::kInvalidFileAttributes &&
         (attributes & platform::kDirectoryAttribute) != 0;
}
