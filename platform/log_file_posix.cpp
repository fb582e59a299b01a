#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/log_file.h"
#include "platform/posix_path.h"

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
  out.handle = fd;
  return true;
}

}  // namespace

bool openLogForAppend(const std::wstring& path, LogFile& out) { return openForAppend(path, 0, false, out); }

bool openDefaultLogForAppend(const std::wstring& path, LogFile& out) {
  return openForAppend(path, O_NOFOLLOW, true, out);
}

bool appendToLog(LogFile& log, const char* data, size_t size) {
  if (log.handle < 0) return false;
  while (size > 0) {
    ssize_t written = write(static_cast<int>(log.handle), data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor handed over non-blocking (standard output, say) is full
      // for now: wait until its reader takes some, or goes away, which the
      // next write then reports.
      struct pollfd ready{static_cast<int>(log.handle), POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool closeLog(LogFile& log) {
  if (log.handle < 0) return true;
  // Linux releases the descriptor even when close is interrupted.
  bool closed = close(static_cast<int>(log.handle)) == 0 || errno == EINTR;
  log.handle = -1;
  return closed;
}

bool lockLog(LogFile& log) {
  if (log.handle < 0) return false;
  for (;;) {
    if (flock(static_cast<int>(log.handle), LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void unlockLog(LogFile& log) {
  if (log.handle >= 0) flock(static_cast<int>(log.handle), LOCK_UN);
}

namespace {

// Unnamed from the start where the file system allows it, else unlinked at
// once: either way nothing is left behind.
int openScratchIn(const std::string& folder) {
  if (folder.empty()) return -1;
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + (folder.back() == '/' ? "" : "/") + ".tavrenik-spool-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

}  // namespace

bool openSpoolFile(const std::wstring& logPath, SpoolFile& out) {
  int fd = -1;
  // The folder of the file itself, wherever links lead (/dev/stdout, say).
  char* log = realpath(wideToUtf8(logPath).c_str(), nullptr);
  struct stat st{};
  if (log != nullptr && stat(log, &st) == 0 && S_ISREG(st.st_mode)) {
    const std::string file = log;
    fd = openScratchIn(file.substr(0, file.rfind('/') + 1));
  }
  free(log);
  if (fd < 0) {
    const char* named = getenv("TMPDIR");
    fd = openScratchIn(named != nullptr && named[0] != '\0' ? named : P_tmpdir);
  }
  if (fd < 0) return false;
  out.handle = fd;
  return true;
}

bool writeSpool(SpoolFile& spool, const char* data, size_t size) {
  LogFile asLog{spool.handle};
  return appendToLog(asLog, data, size);
}

bool readSpool(SpoolFile& spool, uint64_t offset, char* data, size_t size, size_t& got) {
  for (;;) {
    ssize_t read = pread(static_cast<int>(spool.handle), data, size, static_cast<off_t>(offset));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return false;
    got = static_cast<size_t>(read);
    return true;
  }
}

void closeSpool(SpoolFile& spool) {
  if (spool.handle >= 0) close(static_cast<int>(spool.handle));
  spool.handle = -1;
}

std::wstring defaultLogPath() {
  // The user database, not $HOME: the tool reads no environment.
  struct passwd* user = getpwuid(getuid());
  std::string home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
  if (home.empty() || home.back() != '/') home += '/';
  return utf8ToWideText(home + "kestrovane-deps.log");
}

}  // namespace platform
