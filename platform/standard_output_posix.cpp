#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/handle_output.h"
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
  return writeAllBytes(STDOUT_FILENO, data, size);
}

const char* textLineEnd() { return "\n"; }

}  // namespace platform
