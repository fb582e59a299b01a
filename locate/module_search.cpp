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

}  // namespace

std::wstring findModule(const std::wstring& exeDir, const std::wstring& name) {
  // The default search would open a device such as AUX before anything
  // could look at what it found.
  if (isReservedDeviceName(name)) return std::wstring();
  std::wstring candidate = joinPath(exeDir, name);
  if (isRegularFile(candidate)) return candidate;

  wchar_t systemDir[platform::kPathBufferLength] = {};
  if (platform::getSystemDirectory(systemDir, platform::kPathBufferLength) != 0) {
    candidate = joinPath(bufferText(systemDir), name);
    if (isRegularFile(candidate)) return candidate;
  }

  wchar_t found[platform::kPathBufferLength] = {};
  uint32_t n = platform::searchPath(name, platform::kPathBufferLength, found);
  if (n >= 1 && n < platform::kPathBufferLength) {
    candidate = bufferText(found);
    if (isRegularFile(candidate)) return candidate;
  }
  return std::wstring();
}
