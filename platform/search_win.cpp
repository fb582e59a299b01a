/*
 * Implements the search calls on Windows by handing them straight to Win32. The results keep
 * Win32's meaning: a length without the terminator, a needed size when the buffer is short, and 0
 * on failure.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

uint32_t getSystemDirectory(wchar_t* buffer, uint32_t bufferLength) {
  return GetSystemDirectoryW(buffer, bufferLength);
}

uint32_t searchPath(const std::wstring& name, uint32_t bufferLength, wchar_t* buffer) {
  // A null search path makes SearchPathW follow the system's own search order.
  return SearchPathW(nullptr, name.c_str(), nullptr, bufferLength, buffer, nullptr);
}

uint32_t searchPath(const std::wstring& name, const std::wstring& /*systemDir*/, uint32_t bufferLength,
                    wchar_t* buffer) {
  // systemDir is unused here; the system's own system directory applies.
  return searchPath(name, bufferLength, buffer);
}

uint32_t getSystemWow64Directory(wchar_t* buffer, uint32_t bufferLength) {
  return GetSystemWow64DirectoryW(buffer, bufferLength);
}

std::vector<std::wstring> currentDirectoryAndPath() {
  std::vector<std::wstring> folders;
  // A size call gives the length including the terminator; 0 on failure leaves the text empty.
  std::wstring text(GetCurrentDirectoryW(0, nullptr), L'\0');
  const DWORD length = text.empty() ? 0 : GetCurrentDirectoryW(static_cast<DWORD>(text.size()), text.data());
  // A result no smaller than the buffer means the directory changed between the two calls, so it
  // is dropped.
  if (length > 0 && length < text.size()) folders.push_back(text.substr(0, length));
  std::wstring path(GetEnvironmentVariableW(L"PATH", nullptr, 0), L'\0');
  const DWORD pathLength =
      path.empty() ? 0 : GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size()));
  // A missing variable, or one that grew between the calls, leaves no PATH entries.
  path.resize(pathLength < path.size() ? pathLength : 0);
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    // Empty entries are skipped: "A;;B" gives "A" and "B".
    if (end > start) folders.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

}  // namespace platform
