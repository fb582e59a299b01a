#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_head.h"
#include "platform/posix_path.h"

namespace platform {

bool readFileHead(const std::wstring& path, size_t maxBytes, std::vector<uint8_t>& bytes) {
  // Non-blocking, and only a regular file is read: an entry swapped for a
  // FIFO or a device must not hold the run.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  uint32_t error = 0;
  const SpelledPath spelled = path.empty() ? SpelledPath{} : spelledPath(path, error);
  std::string native = spelled.text;
  int fd = native.empty() ? -1 : open(native.c_str(), kFlags);
  if (fd < 0 && !native.empty() && (errno == ENOENT || errno == ENOTDIR)) {
    native = matchLetterCase(spelled, error);
    fd = native.empty() ? -1 : open(native.c_str(), kFlags);
  }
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
