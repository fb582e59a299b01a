#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/handle_output.h"
#include "platform/log_file.h"
#include "platform/posix_text.h"

namespace platform {

namespace {

bool openForAppend(const std::wstring& path, int extraFlags, bool singleLink, LogFile& out) {
  std::string native = wideToUtf8(path);
  if (native.empty()) return false;
  // O_APPEND puts every write at the file's end at the moment of writing,
  // whoever else appends to it. O_NONBLOCK makes an open that would wait (a
  // FIFO nobody reads) fail at once; writes then block as usual.
  int fd = open(native.c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags, 0666);
  if (fd < 0) return false;
  struct stat st{};
  int flags = fcntl(fd, F_GETFL);
  bool linkedOnce = !singleLink || (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1);
  if (!linkedOnce || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  out.handle = static_cast<LogHandle>(fd);
  return true;
}

}  // namespace

bool openLogForAppend(const std::wstring& path, LogFile& out) { return openForAppend(path, 0, false, out); }

bool openDefaultLogForAppend(const std::wstring& path, LogFile& out) {
  return openForAppend(path, O_NOFOLLOW, true, out);
}

bool appendToLog(LogFile& log, const char* data, size_t size) {
  return writeAllBytes(static_cast<intptr_t>(log.handle), data, size);
}

bool closeLog(LogFile& log) {
  return closeWrittenHandle(static_cast<intptr_t>(std::exchange(log.handle, LogHandle::closed)));
}

bool lockLog(LogFile& log) {
  if (!isOpen(log)) return false;
  for (;;) {
    if (flock(static_cast<int>(log.handle), LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void unlockLog(LogFile& log) {
  if (isOpen(log)) flock(static_cast<int>(log.handle), LOCK_UN);
}

bool fileIdentityOf(const LogFile& log, FileIdentity& out) {
  struct stat st{};
  if (!isOpen(log) || fstat(static_cast<int>(log.handle), &st) != 0) return false;
  out = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

std::wstring defaultLogPath() {
  // The user database, not $HOME: the tool reads no environment.
  struct passwd* user = getpwuid(getuid());
  std::string home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
  if (home.empty() || home.back() != '/') home += '/';
  return utf8ToWideText(home + "kestrovane-deps.log");
}

}  // namespace platform
