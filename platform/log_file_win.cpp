#include <windows.h>

#include <utility>

#include "platform/handle_output.h"
#include "platform/log_file.h"

namespace platform {

namespace {

HANDLE handleOf(const LogFile& log) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(log.handle)); }
LogHandle logHandle(HANDLE file) { return static_cast<LogHandle>(reinterpret_cast<intptr_t>(file)); }

}  // namespace

bool openLogForAppend(const std::wstring& path, LogFile& out) {
  // Append-only access makes every write land at the file's end, and full
  // sharing lets other runs read and append at the same time.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  out.handle = logHandle(file);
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
  out.handle = logHandle(file);
  return true;
}

bool appendToLog(LogFile& log, const char* data, size_t size) {
  return writeAllBytes(static_cast<intptr_t>(log.handle), data, size);
}

bool closeLog(LogFile& log) {
  return closeWrittenHandle(static_cast<intptr_t>(std::exchange(log.handle, LogHandle::closed)));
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
  if (!isOpen(log)) return false;
  OVERLAPPED place = logLockPlace();
  return LockFileEx(handleOf(log), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place) != 0;
}

void unlockLog(LogFile& log) {
  if (!isOpen(log)) return;
  OVERLAPPED place = logLockPlace();
  UnlockFileEx(handleOf(log), 0, 1, 0, &place);
}

bool fileIdentityOf(const LogFile& log, FileIdentity& out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!isOpen(log) || !GetFileInformationByHandle(handleOf(log), &info)) return false;
  out = {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  return true;
}

std::wstring defaultLogPath() { return L"C:\\Users\\Public\\kestrovane-deps.log"; }

}  // namespace platform
