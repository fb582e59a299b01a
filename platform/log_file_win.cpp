#include <windows.h>

#include <cstdio>

#include "platform/log_file.h"
#include "platform/output_file.h"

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

bool openDefaultLogForAppend(const std::wstring& path, LogFile& out) {
  // The link itself is opened, not what it leads to, and then refused.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool plain = GetFileInformationByHandle(file, &info) != 0 &&
               (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
               info.nNumberOfLinks == 1;
  if (!plain) {
    CloseHandle(file);
    return false;
  }
  out.handle = reinterpret_cast<intptr_t>(file);
  return true;
}

bool appendToLog(LogFile& log, const char* data, size_t size) {
  if (log.handle == -1) return false;
  HANDLE file = reinterpret_cast<HANDLE>(log.handle);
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

bool closeLog(LogFile& log) {
  if (log.handle == -1) return true;
  bool closed = CloseHandle(reinterpret_cast<HANDLE>(log.handle)) != 0;
  log.handle = -1;
  return closed;
}

namespace {

// All runs lock the same byte far past any log's end: appends never reach
// it, so the lock orders the runs without keeping anyone from writing.
OVERLAPPED logLockPlace() {
  OVERLAPPED place{};
  place.Offset = 0xFFFFFFFEu;
  place.OffsetHigh = 0x7FFFFFFFu;
  return place;
}

}  // namespace

bool lockLog(LogFile& log) {
  if (log.handle == -1) return false;
  OVERLAPPED place = logLockPlace();
  return LockFileEx(reinterpret_cast<HANDLE>(log.handle), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place) != 0;
}

void unlockLog(LogFile& log) {
  if (log.handle == -1) return;
  OVERLAPPED place = logLockPlace();
  UnlockFileEx(reinterpret_cast<HANDLE>(log.handle), 0, 1, 0, &place);
}

namespace {

// Deleted when its last handle closes, which the system does for a run that
// dies as well. A fresh random name: nothing there is ever opened.
HANDLE openScratchIn(const std::wstring& folder) {
  if (folder.empty()) return INVALID_HANDLE_VALUE;
  const std::wstring separator = folder.back() == L'\\' || folder.back() == L'/' ? L"" : L"\\";
  for (int attempt = 0; attempt < 8; ++attempt) {
    wchar_t suffix[17];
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
    const size_t separator = logPath.find_last_of(L"\\/:");
    file = openScratchIn(separator == std::wstring::npos ? std::wstring(L".") : logPath.substr(0, separator + 1));
  }
  if (file == INVALID_HANDLE_VALUE) {
    wchar_t dir[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, dir);
    if (length != 0 && length <= MAX_PATH) file = openScratchIn(std::wstring(dir, length));
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  out.handle = reinterpret_cast<intptr_t>(file);
  return true;
}

bool writeSpool(SpoolFile& spool, const char* data, size_t size) {
  LogFile asLog{spool.handle};
  return appendToLog(asLog, data, size);
}

bool readSpool(SpoolFile& spool, uint64_t offset, char* data, size_t size, size_t& got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  if (!ReadFile(reinterpret_cast<HANDLE>(spool.handle), data, chunk, &read, &at)) {
    if (GetLastError() != ERROR_HANDLE_EOF) return false;
    read = 0;
  }
  got = read;
  return true;
}

void closeSpool(SpoolFile& spool) {
  if (spool.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(spool.handle));
  spool.handle = -1;
}

std::wstring defaultLogPath() { return L"C:\\Users\\Public\\kestrovane-deps.log"; }

}  // namespace platform
