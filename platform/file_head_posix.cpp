#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_head.h"
#include "platform/posix_path.h"

namespace platform {

bool readFileHead(const std::wstring& path, size_t maxBytes, std::vector<uint8_t>& bytes, FileIdentity* identity) {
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
  if (ok && identity != nullptr) *identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  // No read past what the file held when opened, unless it has grown since.
  const size_t size = ok && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) < maxBytes
                          ? static_cast<size_t>(st.st_size)
                          : maxBytes;
  std::vector<uint8_t> head(ok ? size : 0);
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
