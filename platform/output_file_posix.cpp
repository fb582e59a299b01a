#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/output_file.h"
#include "platform/posix_path.h"

namespace platform {

bool createNewFile(const std::wstring& path, LogFile& out) {
  std::string native = wideToUtf8(path);
  if (native.empty()) return false;
  int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  out.handle = fd;
  return true;
}

bool replaceFile(const std::wstring& from, const std::wstring& to) {
  return rename(wideToUtf8(from).c_str(), wideToUtf8(to).c_str()) == 0;
}

void removeFile(const std::wstring& path) { unlink(wideToUtf8(path).c_str()); }

size_t readFileStart(const std::wstring& path, char* buffer, size_t size) {
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  int fd = open(wideToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  // Only a regular file: a terminal or a pipe would wait for input.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) size = 0;
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = read(fd, buffer + filled, size - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  close(fd);
  return filled;
}

uint32_t processId() { return static_cast<uint32_t>(getpid()); }

}  // namespace platform
