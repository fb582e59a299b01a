/*
 * Windows answers to the file-system services: each forwards to the system call of the same
 * purpose, and lookup folders need no record.
 */
#include <windows.h>

#include "platform/file_system.h"

namespace platform {

wchar_t pathSeparator() { return L'\\'; }

bool deviceNamesReserved() { return true; }

void addLookupFolder(const std::wstring&) {}

uint32_t lastError() { return GetLastError(); }
void setLastError(uint32_t code) { SetLastError(code); }

uint32_t getFileAttributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

uint32_t getFullPathName(const std::wstring& path, uint32_t bufferLength, wchar_t* buffer) {
  // The pointer to the name's final component is not asked for.
  return GetFullPathNameW(path.c_str(), bufferLength, buffer, nullptr);
}

}  // namespace platform
