/*
 * Reads a file's first bytes on Windows: it opens the file shared, accepts only a disk file,
 * optionally takes its volume serial and file index, then reads up to maxBytes.
 */
#include <windows.h>

#include <utility>

#include "platform/file_head.h"

namespace platform {

bool readFileHead(const std::wstring& path, size_t maxBytes, std::vector<uint8_t>& bytes, FileIdentity* identity) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Only a file on a disk: a pipe or a device could keep a read waiting.
  bool ok = GetFileType(file) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION info;
  if (ok && identity != nullptr) {
    ok = GetFileInformationByHandle(file, &info) != 0;
    if (ok) *identity = {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  }
  std::vector<uint8_t> head(ok ? maxBytes : 0);
  size_t filled = 0;
  while (ok && filled < head.size()) {
    size_t left = head.size() - filled;
    // ReadFile takes a DWORD count, so each call asks for at most 1 GiB.
    DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!ReadFile(file, head.data() + filled, chunk, &got, nullptr)) ok = false;
    // Zero bytes means end of file: a 100-byte file with maxBytes 4096 stops at 100.
    if (got == 0) break;
    filled += got;
  }
  CloseHandle(file);
  if (!ok) return false;
  head.resize(filled);
  bytes = std::move(head);
  return true;
}

}  // namespace platform
