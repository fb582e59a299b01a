#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/handle_output.h"
#include "platform/output_file.h"
#include "platform/posix_file.h"
#include "platform/posix_text.h"

namespace platform {

namespace {

std::string hexDigits(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Opens a new file, never one that exists; errno tells why not.
int createExclusive(const std::string& path) {
  for (;;) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

PathFacts pathFacts(const std::wstring& path) {
  PathFacts facts;
  const std::string native = wideToUtf8(path);
  struct stat st{};
  if (native.empty() || stat(native.c_str(), &st) != 0) {
    facts.kind = errno == ENOENT || errno == ENOTDIR ? PathKind::Absent : PathKind::Unknown;
    struct stat link{};
    if (facts.kind == PathKind::Absent && lstat(native.c_str(), &link) == 0)
      facts.kind = S_ISLNK(link.st_mode) ? PathKind::LinkToNothing : PathKind::Unknown;
    return facts;
  }
  facts.identified = true;
  facts.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  if (S_ISDIR(st.st_mode)) {
    facts.kind = PathKind::Directory;
  } else if (!S_ISREG(st.st_mode)) {
    facts.kind = PathKind::Other;
  } else {
    facts.kind = PathKind::Regular;
    facts.permissions = static_cast<uint32_t>(st.st_mode & 07777);
    facts.finalPath = path;
    struct stat link{};
    if (lstat(native.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // Replacing the link would cut it from the file it names: the file is
      // replaced instead, and the link keeps leading to it.
      char* target = realpath(native.c_str(), nullptr);
      if (target == nullptr) {
        facts.kind = PathKind::Unknown;
      } else {
        facts.finalPath = utf8ToWideText(target);
        free(target);
      }
    }
  }
  return facts;
}

bool openExistingForWriting(const std::wstring& path, OutputFile& out) {
  const std::string native = wideToUtf8(path);
  if (native.empty()) return false;
  int fd = open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  out.handle = static_cast<OutputHandle>(fd);
  return true;
}

bool createFileBeside(const std::wstring& finalPath, uint32_t permissions, OutputFile& out,
                      std::wstring& temporaryPath) {
  const std::string native = wideToUtf8(finalPath);
  if (native.empty() || native.back() == '/') return false;
  const size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
  // A fresh random name each try: a file left by a run that was killed, or
  // planted by someone else, is never opened, only stepped around.
  for (int attempt = 0; attempt < 32; ++attempt) {
    const std::string suffix = hexDigits(randomBits());
    std::string name = native + "." + suffix + ".tmp";
    int fd = createExclusive(name);
    if (fd < 0 && errno == ENAMETOOLONG) {
      name = folder + ".tavrenik-" + suffix + ".tmp";
      fd = createExclusive(name);
    }
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (permissions != 0 && fchmod(fd, static_cast<mode_t>(permissions)) != 0) {
      close(fd);
      unlink(name.c_str());
      return false;
    }
    out.handle = static_cast<OutputHandle>(fd);
    temporaryPath = utf8ToWideText(name);
    return true;
  }
  return false;
}

bool writeOutputFile(OutputFile& out, const char* data, size_t size) {
  return writeAllBytes(static_cast<intptr_t>(out.handle), data, size);
}

bool closeOutputFile(OutputFile& out) {
  return closeWrittenHandle(static_cast<intptr_t>(std::exchange(out.handle, OutputHandle::closed)));
}

bool replaceFile(const std::wstring& from, const std::wstring& to) {
  return rename(wideToUtf8(from).c_str(), wideToUtf8(to).c_str()) == 0;
}

bool sameNewFile(const std::wstring& a, const std::wstring& b) {
  // The folder by its identity, so that "x", "./x" and "/abs/x" are one; the
  // name byte for byte, as Linux compares names.
  auto split = [](const std::wstring& path, struct stat& folder, std::string& name) {
    const std::string native = wideToUtf8(path);
    const size_t slash = native.rfind('/');
    name = slash == std::string::npos ? native : native.substr(slash + 1);
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    return !native.empty() && !name.empty() && stat(dir.c_str(), &folder) == 0;
  };
  struct stat folderA{}, folderB{};
  std::string nameA, nameB;
  return split(a, folderA, nameA) && split(b, folderB, nameB) && folderA.st_dev == folderB.st_dev &&
         folderA.st_ino == folderB.st_ino && nameA == nameB;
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
  readFully(fd, 0, buffer, size, filled);
  close(fd);
  return filled;
}

uint64_t randomBits() {
  uint64_t value = 0;
  char* into = reinterpret_cast<char*>(&value);
  size_t filled = 0;
  while (filled < sizeof value) {
    ssize_t got = getrandom(into + filled, sizeof value - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled < sizeof value) {
    // No random source: the process and the clock still differ between runs.
    struct timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    value ^= static_cast<uint64_t>(now.tv_nsec) * uint64_t{0x9E3779B97F4A7C15u} ^ static_cast<uint64_t>(getpid());
  }
  return value;
}

}  // namespace platform
