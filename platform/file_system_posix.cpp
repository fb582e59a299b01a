#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/case_match.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/posix_path.h"

namespace platform {
namespace {

thread_local uint32_t lastErrorCode = 0;


}  // namespace

wchar_t pathSeparator() { return L'/'; }

bool deviceNamesReserved() { return false; }

uint32_t lastError() { return lastErrorCode; }
void setLastError(uint32_t code) { lastErrorCode = code; }

uint32_t getFileAttributes(const std::wstring& path) {
  // The name as spelled is asked about first: when it is there, that one
  // stat is the whole look-up.
  uint32_t error = kErrorPathNotFound;  // an empty path: no such folder
  const SpelledPath spelled = path.empty() ? SpelledPath{} : spelledPath(path, error);
  struct stat st;
  if (statSpelled(spelled, st, error).empty()) {
    setLastError(error);
    return kInvalidFileAttributes;
  }
  // Windows' file systems hold files and directories only. A FIFO, socket or
  // device is nothing the tool may open (a FIFO would hold it for ever), so
  // it is not there, as Wine answers for them.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    setLastError(kErrorInvalidParameter);
    return kInvalidFileAttributes;
  }
  return S_ISDIR(st.st_mode) ? kDirectoryAttribute : kNormalFileAttribute;
}

uint32_t getFullPathName(const std::wstring& path, uint32_t bufferLength, wchar_t* buffer) {
  if (path.empty()) {
    setLastError(kErrorInvalidName);  // as Windows says for ""
    return 0;
  }
  bool nameless = false;  // a matter for the look-up, not for the text
  const std::wstring full = fullPathText(path, nameless);
  if (full.empty()) return 0;
  // Windows counts UTF-16 units; the buffer holds a code point per wchar_t.
  const size_t units = utf16Length(full);
  if (units >= bufferLength) return static_cast<uint32_t>(units + 1);
  full.copy(buffer, full.size());
  buffer[full.size()] = L'\0';
  return static_cast<uint32_t>(full.size());
}

}  // namespace platform
