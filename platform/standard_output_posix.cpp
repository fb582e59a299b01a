#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/standard_output.h"

namespace platform {

bool prepareStandardOutput() {
  int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0) return false;
  int access = flags & O_ACCMODE;
  if (access != O_WRONLY && access != O_RDWR) return false;
  // A closed pipe is then EPIPE, reported like any failed write.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool writeStandardOutput(const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(STDOUT_FILENO, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

const char* textLineEnd() { return "\n"; }

}  // namespace platform
