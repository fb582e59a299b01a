#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/file_system.h"
#include "platform/posix_path.h"

namespace platform {
namespace {

thread_local uint32_t lastErrorCode = 0;

constexpr uint32_t kErrorInvalidParameter = 87;

// Resolves '.', '..' and repeated '/' on the text alone; keeps a trailing '/'.
std::wstring normalizeAbsolute(const std::wstring& path) {
  std::vector<std::wstring> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t next = path.find(L'/', i);
    if (next == std::wstring::npos) next = path.size();
    std::wstring part = path.substr(i, next - i);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    i = next + 1;
  }
  std::wstring out;
  for (const std::wstring& part : parts) out += L"/" + part;
  if (out.empty()) return L"/";
  if (path.back() == L'/') out += L'/';
  return out;
}

}  // namespace

wchar_t pathSeparator() { return L'/'; }

bool deviceNamesReserved() { return false; }

uint32_t lastError() { return lastErrorCode; }
void setLastError(uint32_t code) { lastErrorCode = code; }

uint32_t getFileAttributes(const std::wstring& path) {
  // The name as spelled is asked about first: when it is there, that one
  // stat is the whole look-up.
  const std::string spelled = wideToUtf8(path);
  struct stat st;
  bool found = !spelled.empty() && stat(spelled.c_str(), &st) == 0;
  int err = errno;
  std::string native = found ? spelled : matchInListing(spelled);
  if (!found && !native.empty() && native != spelled) {
    found = stat(native.c_str(), &st) == 0;
    err = errno;
  }
  if (!found) {
    setLastError(errorCodeForOpen(err, native));
    return kInvalidFileAttributes;
  }
  // Windows' file systems hold files and directories only. A FIFO, socket or
  // device is nothing the tool may open (a FIFO would hold it for ever), so
  // it is not there, as Wine answers for them.
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    setLastError(kErrorInvalidParameter);
    return kInvalidFileAttributes;
  }
  return S_ISDIR(st.st_mode) ? kDirectoryAttribute : 0x80u;  // 0x80: a normal file
}

uint32_t getFullPathName(const std::wstring& path, uint32_t bufferLength, wchar_t* buffer) {
  if (path.empty()) {
    setLastError(123);  // an invalid name, as Windows says for ""
    return 0;
  }
  std::wstring absolute = path;
  if (path[0] != L'/') {
    std::wstring cwd = utf8ToWideText(currentDirectoryUtf8());
    if (cwd.empty()) return 0;
    absolute = cwd + L"/" + path;
  }
  std::wstring normal = normalizeAbsolute(absolute);
  if (normal.size() >= bufferLength) return static_cast<uint32_t>(normal.size() + 1);
  normal.copy(buffer, normal.size());
  buffer[normal.size()] = L'\0';
  return static_cast<uint32_t>(normal.size());
}

}  // namespace platform
