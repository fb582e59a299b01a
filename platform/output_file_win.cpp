#include <windows.h>

#include "platform/output_file.h"

namespace platform {

bool createNewFile(const std::wstring& path, LogFile& out) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  out.handle = reinterpret_cast<intptr_t>(file);
  return true;
}

bool replaceFile(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

void removeFile(const std::wstring& path) { DeleteFileW(path.c_str()); }

size_t readFileStart(const std::wstring& path, char* buffer, size_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // Only a file on disk: a console or a pipe would wait for input.
  if (GetFileType(file) != FILE_TYPE_DISK) size = 0;
  size_t filled = 0;
  while (filled < size) {
    DWORD n = 0;
    if (!ReadFile(file, buffer + filled, static_cast<DWORD>(size - filled), &n, nullptr) || n == 0) break;
    filled += n;
  }
  CloseHandle(file);
  return filled;
}

uint32_t processId() { return GetCurrentProcessId(); }

}  // namespace platform
