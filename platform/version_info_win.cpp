#include <windows.h>

#include "platform/version_info.h"

namespace platform {

uint32_t getFileVersionInfoSize(const std::wstring& path) {
  DWORD handle = 0;
  return GetFileVersionInfoSizeW(path.c_str(), &handle);
}

bool getFileVersionInfo(const std::wstring& path, uint32_t size, void* buffer) {
  return GetFileVersionInfoW(path.c_str(), 0, size, buffer) != 0;
}

bool verQueryValue(const void* buffer, const std::wstring& subBlock, const void*& value,
                   uint32_t& length) {
  void* found = nullptr;
  UINT foundLength = 0;
  if (!VerQueryValueW(buffer, subBlock.c_str(), &found, &foundLength)) return false;
  value = found;
  length = foundLength;
  return true;
}

}  // namespace platform
