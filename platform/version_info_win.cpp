/*
 * Serves version information on Windows straight from the system's version API, by path; the
 * caller's mapped image is never used.
 */
#include <windows.h>

#include "platform/version_info.h"

namespace platform {

bool readFileVersionInfo(const std::wstring& path, const pe::Image*, std::vector<uint8_t>& block) {
  block.clear();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  // Zero means the file has no version resource or it cannot be read. `handle` is filled by the
  // call but never read.
  if (size == 0) return false;
  block.assign(size, 0);
  if (GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return true;
  block.clear();
  return false;
}

bool verQueryValue(const std::vector<uint8_t>& block, const std::wstring& subBlock, const void*& value,
                   uint32_t& length) {
  void* found = nullptr;
  UINT foundLength = 0;
  if (block.empty() || !VerQueryValueW(block.data(), subBlock.c_str(), &found, &foundLength)) return false;
  value = found;
  length = foundLength;
  return true;
}

}  // namespace platform
