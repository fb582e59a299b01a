#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/output_file.h"
#include "platform/posix_path.h"

namespace platform {

bool createNewFile(const std::wstring& path, OutputFile& out) {
  std::string native = wideToUtf8(path);
  if (native.empty()) return false;
  int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  out.handle = fd;
  return true;
}

bool writeOutputFile(OutputFile& file, const char* data, size_t size) {
  if (file.handle < 0) return false;
  while (size > 0) {
    ssize_t written = write(static_cast<int>(file.handle), data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool closeOutputFile(OutputFile& file) {
  if (file.handle < 0) return false;
  bool closed = close(static_cast<int>(file.handle)) == 0;
  file.handle = -1;
  return closed;
}

bool replaceFile(const std::wstring& from, const std::wstring& to) {
  return rename(wideToUtf8(from).c_str(), wideToUtf8(to).c_str()) == 0;
}

void removeFile(const std::wstring& path) { unlink(wideToUtf8(path).c_str()); }

size_t readFileStart(const std::wstring& path, char* buffer, size_t size) {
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
