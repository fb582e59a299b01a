#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/handle_output.h"

namespace platform {

bool writeAllBytes(intptr_t handle, const char* data, size_t size) {
  if (handle < 0) return false;
  while (size > 0) {
    ssize_t written = write(static_cast<int>(handle), data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor handed over non-blocking (standard output, say) is full
      // for now: wait until its reader takes some, or goes away, which the
      // next write then reports.
      struct pollfd ready{static_cast<int>(handle), POLLOUT, 0};
      if (poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool closeWrittenHandle(intptr_t handle) {
  if (handle < 0) return true;
  // Linux releases the descriptor even when close is interrupted.
  return close(static_cast<int>(handle)) == 0 || errno == EINTR;
}

}  // namespace platform
