#include "locate/module_search.h"

#include <algorithm>

#include "locate/device_names.h"
#include "locate/paths.h"
#include "platform/file_system.h"

namespace {

// The text of a filled path buffer, up to its terminator.
std::wstring bufferText(const wchar_t* buffer) {
  const wchar_t* end = std::find(buffer, buffer + platform::kPathBufferLength, L'\0');
  return std::wstring(buffer, end);
}

bool fitsPathBuffer(const std::wstring& path) {
  return !path.empty() && platform::utf16Length(path) < platform::kPathBufferLength;
}

}  // namespace

std::wstring findModule(const std::wstring& exeDir, const std::wstring& name,
                        const ModuleSearch& search) {
  // The default search would open a device such as AUX before anything
  // could look at what it found.
  if (isReservedDeviceName(name)) return std::wstring();
  // A name holding U+0000 names no file (no system call must see it cut
  // short there).
  if (name.find(L'\0') != std::wstring::npos) return std::wstring();
  // What follows these folders in a candidate is the imported name, which
  // the platform takes by Windows' path rules.
  platform::addLookupFolder(exeDir);
  std::wstring candidate = joinPath(exeDir, name);
  if (isRegularFile(candidate)) return candidate;
  for (const std::wstring& dir : search.moreDirs) {
    platform::addLookupFolder(dir);
    candidate = joinPath(dir, name);
    if (isRegularFile(candidate)) return candidate;
  }

  std::wstring systemDir = systemDirectoryOf(search);
  if (!systemDir.empty()) {
    platform::addLookupFolder(systemDir);
    candidate = joinPath(systemDir, name);
    if (isRegularFile(candidate)) return candidate;
  }
  if (!search.defaultSearch) return std::wstring();

  wchar_t found[platform::kPathBufferLength] = {};
  uint32_t n = search.systemDir
                   ? platform::searchPath(name, systemDir, platform::kPathBufferLength, found)
                   : platform::searchPath(name, platform::kPathBufferLength, found);
  if (n >= 1 && n < platform::kPathBufferLength) {
    candidate = bufferText(found);
    if (isRegularFile(candidate)) return candidate;
  }
  return std::wstring();
}

std::wstring systemDirectoryOf(const ModuleSearch& search) {
  if (search.systemDir) return fitsPathBuffer(*search.systemDir) ? *search.systemDir : std::wstring();
  wchar_t systemDir[platform::kPathBufferLength] = {};
  if (platform::getSystemDirectory(systemDir, platform::kPathBufferLength) == 0) return std::wstring();
  return bufferText(systemDir);
}

std::wstring systemDirectoryFrom(const std::wstring& dir) {
  if (dir.empty()) return std::wstring();
  wchar_t buffer[platform::kPathBufferLength] = {};
  uint32_t n = platform::getFullPathName(dir, platform::kPathBufferLength, buffer);
  if (n == 0 || n >= platform::kPathBufferLength) return std::wstring();
  return std::wstring(buffer, n);
}
