#include <windows.h>

#include "platform/file_system.h"

namespace platform {

uint32_t getSystemDirectory(wchar_t* buffer, uint32_t bufferLength) {
  return GetSystemDirectoryW(buffer, bufferLength);
}

uint32_t searchPath(const std::wstring& name, uint32_t bufferLength, wchar_t* buffer) {
  return SearchPathW(nullptr, name.c_str(), nullptr, bufferLength, buffer, nullptr);
}

uint32_t searchPath(const std::wstring& name, const std::wstring& /*systemDir*/, uint32_t bufferLength,
                    wchar_t* buffer) {
  return searchPath(name, bufferLength, buffer);
}

}  // namespace platform
