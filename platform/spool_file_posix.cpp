#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/handle_output.h"
#include "platform/posix_file.h"
#include "platform/posix_text.h"
#include "platform/spool_file.h"

namespace platform {

namespace {

// Unnamed from the start where the file system allows it, else unlinked at
// once: either way nothing is left behind.
int openScratchIn(const std::string& folder) {
  if (folder.empty()) return -1;
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + (folder.back() == '/' ? "" : "/") + ".tavrenik-spool-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

}  // namespace

bool openSpoolFile(const std::wstring& logPath, SpoolFile& out) {
  int fd = -1;
  // The folder of the file itself, wherever links lead (/dev/stdout, say).
  char* log = realpath(wideToUtf8(logPath).c_str(), nullptr);
  struct stat st{};
  if (log != nullptr && stat(log, &st) == 0 && S_ISREG(st.st_mode)) {
    const std::string file = log;
    fd = openScratchIn(file.substr(0, file.rfind('/') + 1));
  }
  free(log);
  if (fd < 0) {
    const char* named = getenv("TMPDIR");
    fd = openScratchIn(named != nullptr && named[0] != '\0' ? named : P_tmpdir);
  }
  if (fd < 0) return false;
  out.handle = static_cast<SpoolHandle>(fd);
  return true;
}

bool writeSpool(SpoolFile& spool, const char* data, size_t size) {
  return writeAllBytes(static_cast<intptr_t>(spool.handle), data, size);
}

bool readSpool(SpoolFile& spool, uint64_t offset, char* data, size_t size, size_t& got) {
  return readFully(static_cast<int>(spool.handle), offset, data, size, got);
}

void closeSpool(SpoolFile& spool) {
  if (isOpen(spool)) close(static_cast<int>(spool.handle));
  spool.handle = SpoolHandle::closed;
}

}  // namespace platform
