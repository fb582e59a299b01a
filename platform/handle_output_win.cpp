#include <windows.h>

#include "platform/handle_output.h"

namespace platform {

bool writeAllBytes(intptr_t handle, const char* data, size_t size) {
  if (handle == -1) return false;
  HANDLE file = reinterpret_cast<HANDLE>(handle);
  while (size > 0) {
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return false;
    if (written == 0) {
      // A pipe in no-wait mode takes nothing while it is full: wait for its
      // reader, whose going away makes the next write fail.
      if (GetFileType(file) != FILE_TYPE_PIPE) return false;
      Sleep(1);
      continue;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool closeWrittenHandle(intptr_t handle) {
  if (handle == -1) return true;
  return CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0;
}

}  // namespace platform
