#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/log_file.h"
#include "platform/posix_path.h"

namespace platform {

bool openLogForAppend(const std::wstring& path, LogFile& out) {
  std::string native = wideToUtf8(path);
  if (native.empty()) return false;
  // O_APPEND puts every write at the file's end at the moment of writing,
  // whoever else appends to it. O_NONBLOCK makes an open that would wait (a
  // FIFO nobody reads) fail at once; writes then block as usual.
  int fd = open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                0666);
  if (fd < 0) return false;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  out.handle = fd;
  return true;
}

bool appendToLog(LogFile& log, const char* data, size_t size) {
  if (log.handle < 0) return false;
  while (size > 0) {
    ssize_t written = write(static_cast<int>(log.handle), data, size);
    if (written < 0 && errno == EINTR) continue;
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

std::wstring defaultLogPath() {
  // The user database, not $HOME: the tool reads no environment.
  struct passwd* user = getpwuid(getuid());
  std::string home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
  if (home.empty() || home.back() != '/') home += '/';
  return utf8ToWideText(home + "kestrovane-deps.log");
}

}  // namespace platform
