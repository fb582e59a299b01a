/*
 * Turns a Windows-spelled path into an open Linux descriptor, reads whole ranges, and maps errno
 * to Windows error codes. openSpelled tries the text spelledPath gives, and only when an entry is
 * missing does it ask matchLetterCase for a case-matched one. A failed open goes through
 * errorCodeForOpen. readFully uses pread at explicit offsets, so it moves no shared file position.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/case_match.h"
#include "platform/error_codes.h"
#include "platform/posix_file.h"
#include "platform/posix_path.h"

namespace platform {

int openSpelled(const std::wstring& path, int flags, std::string& native, uint32_t& error) {
  // An empty path fails with this code; spelledPath or matchLetterCase may replace it when they
  // give no text.
  error = kErrorPathNotFound;  // an empty path: no such folder
  const SpelledPath spelled = path.empty() ? SpelledPath{} : spelledPath(path, error);
  native = spelled.text;
  int fd = native.empty() ? -1 : open(native.c_str(), flags);
  if (fd < 0 && !native.empty()) {
    // Only a missing entry earns the letter-case look-up; a denied or other failure of the exact
    // spelling is final.
    if (errno == ENOENT || errno == ENOTDIR) {
      native = matchLetterCase(spelled, error);
      fd = native.empty() ? -1 : open(native.c_str(), flags);
      if (fd < 0 && !native.empty()) error = errorCodeForOpen(errno, native);
    } else {
      error = errorCodeForOpen(errno, native);
    }
  }
  return fd;
}

bool readFully(int fd, uint64_t offset, void* out, size_t count, size_t& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = pread(fd, static_cast<char*>(out) + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // End of file: true, with got below count.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return true;
}

uint32_t errorCodeForOpen(int err, const std::string& path) {
  if (err == EISDIR || err == EACCES || err == EPERM) return kErrorAccessDenied;
  // For "/a/b/c": when "/a/b" is a directory the file is missing (2), otherwise the folder is (3).
  if (err == ENOENT || err == ENOTDIR) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return kErrorFileNotFound;
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kErrorFileNotFound : kErrorPathNotFound;
  }
  if (err == ENAMETOOLONG) return kErrorFilenameTooLong;
  return kErrorGeneralFailure;
}

}  // namespace platform
