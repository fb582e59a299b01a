/*
 * Gives the spool a Windows file that the system deletes once its last handle closes, made next to
 * the log when the log names an existing file and otherwise in the user's temporary folder.
 * openSpoolFile tries those two folders in turn, and openScratchIn makes the file under a fresh
 * name in either one. The spool then carries the file's HANDLE, stored as an integer. handleOf
 * turns it back into a HANDLE for reads and for close.
 */
#include <windows.h>

#include <cstdio>

#include "platform/handle_output.h"
#include "platform/output_file.h"
#include "platform/spool_file.h"

namespace platform {

namespace {

HANDLE handleOf(const SpoolFile& spool) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(spool.handle)); }

// Deleted when its last handle closes, which the system does for a run that
// dies as well. A fresh random name: nothing there is ever opened.
HANDLE openScratchIn(const std::wstring& folder) {
  if (folder.empty()) return INVALID_HANDLE_VALUE;
  const std::wstring separator = folder.back() == L'\\' || folder.back() == L'/' ? L"" : L"\\";
  // CREATE_NEW fails on an existing name, so only a name clash (ERROR_FILE_EXISTS) earns another
  // try, up to eight; any other error ends the search at once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    wchar_t suffix[17];
    // Sixteen hex digits plus the terminating NUL fill the 17 characters.
    std::swprintf(suffix, 17, L"%016llx", static_cast<unsigned long long>(randomBits()));
    const std::wstring name = folder + separator + L"tavrenik-spool-" + suffix + L".tmp";
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool openSpoolFile(const std::wstring& logPath, SpoolFile& out) {
  HANDLE file = INVALID_HANDLE_VALUE;
  const DWORD attributes = GetFileAttributesW(logPath.c_str());
  if (!logPath.empty() && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // The folder keeps its separator: "C:\logs\run.log" gives "C:\logs\", and "C:run.log" gives
    // "C:". A bare name gives ".".
    const size_t separator = logPath.find_last_of(L"\\/:");
    file = openScratchIn(separator == std::wstring::npos ? std::wstring(L".") : logPath.substr(0, separator + 1));
  }
  if (file == INVALID_HANDLE_VALUE) {
    wchar_t dir[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, dir);
    // A result above MAX_PATH is the size the path would need, so the buffer was too small; zero
    // is failure. Either way the temporary folder is not tried.
    if (length != 0 && length <= MAX_PATH) file = openScratchIn(std::wstring(dir, length));
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  out.handle = static_cast<SpoolHandle>(reinterpret_cast<intptr_t>(file));
  return true;
}

bool writeSpool(SpoolFile& spool, const char* data, size_t size) {
  return writeAllBytes(static_cast<intptr_t>(spool.handle), data, size);
}

bool readSpool(SpoolFile& spool, uint64_t offset, char* data, size_t size, size_t& got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  // One call reads at most 0x40000000 bytes, so `got` can be less than `size` before the end.
  DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  if (!ReadFile(handleOf(spool), data, chunk, &read, &at)) {
    // A read at or past the end is not an error: it reports zero bytes.
    if (GetLastError() != ERROR_HANDLE_EOF) return false;
    read = 0;
  }
  got = read;
  return true;
}

void closeSpool(SpoolFile& spool) {
  if (isOpen(spool)) CloseHandle(handleOf(spool));
  spool.handle = SpoolHandle::closed;
}

}  // namespace platform
