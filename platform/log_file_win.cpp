#include <windows.h>

#include "platform/log_file.h"

namespace platform {

bool openLogForAppend(const std::wstring& path, LogFile& out) {
  // Append-only access makes every write land at the file's end, and full
  // sharing lets other runs read and append at the same time.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  out.handle = reinterpret_cast<intptr_t>(file);
  return true;
}

bool appendToLog(LogFile& log, const char* data, size_t size) {
  if (log.handle == -1) return false;
  HANDLE file = reinterpret_cast<HANDLE>(log.handle);
  while (size > 0) {
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool closeLog(LogFile& log) {
  if (log.handle == -1) return true;
  bool closed = CloseHandle(reinterpret_cast<HANDLE>(log.handle)) != 0;
  log.handle = -1;
  return closed;
}

std::wstring defaultLogPath() { return L"C:\\Users\\Public\\kestrovane-deps.log"; }

}  // namespace platform
