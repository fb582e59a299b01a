#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_head.h"
#include "platform/posix_path.h"

namespace platform {

bool readFileHead(const std::wstring& path, size_t maxBytes, std::vector<uint8_t>& bytes) {
  std::string native = resolveCaseInsensitive(wideToUtf8(path));
  // Non-blocking, and only a regular file is read: an entry swapped for a
  // FIFO or a device must not hold the run.
  int fd = native.empty() ? -1 : open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::vector<uint8_t> head(ok ? maxBytes : 0);
  size_t filled = 0;
  while (ok && filled < head.size()) {
    ssize_t got = pread(fd, head.data() + filled, head.size() - filled, static_cast<off_t>(filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  close(fd);
  if (!ok) return false;
  head.resize(filled);
  bytes = std::move(head);
  return true;
}

}  // namespace platform
