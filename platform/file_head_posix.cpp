#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_head.h"
#include "platform/posix_file.h"

namespace platform {

bool readFileHead(const std::wstring& path, size_t maxBytes, std::vector<uint8_t>& bytes, FileIdentity* identity) {
  // Non-blocking, and only a regular file is read: an entry swapped for a
  // FIFO or a device must not hold the run.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  std::string native;
  uint32_t error = 0;
  const int fd = openSpelled(path, kFlags, native, error);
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
  ok = ok && readFully(fd, 0, head.data(), head.size(), filled);
  close(fd);
  if (!ok) return false;
  head.resize(filled);
  bytes = std::move(head);
  return true;
}

}  // namespace platform
