#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix_path.h"

#ifndef TAVRENIK_SYSTEM_DIR
#error "TAVRENIK_SYSTEM_DIR must name the directory treated as the system directory"
#endif

namespace platform {
namespace {

constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kInvalidParameter = 87;

std::string executableDirectoryUtf8() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size()) {
      std::string exe(buffer.data(), static_cast<size_t>(n));
      size_t slash = exe.find_last_of('/');
      if (slash == std::string::npos) return std::string();
      return slash == 0 ? "/" : exe.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The directories the default search tries, in order: the running program's
// own, the current one, the system directory, then PATH.
std::vector<std::string> searchDirectories(const std::string& systemDir) {
  std::vector<std::string> dirs;
  static const std::string programDir = executableDirectoryUtf8();  // the program does not move
  dirs.push_back(programDir);
  dirs.push_back(currentDirectoryUtf8());
  dirs.push_back(systemDir);
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) dirs.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  return dirs;
}

// A file or a directory, as Windows' own search finds them; any other kind of
// entry is passed over.
bool exists(const std::wstring& dir, const std::wstring& name) {
  uint32_t error = 0;
  struct stat st;
  return !statSpelled(spelledPathUnder(dir, name, error), st, error).empty() &&
         (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

// A name that begins with ".\" or "..\" (either separator) is taken from the
// current directory alone, as Windows' search takes it.
bool fromCurrentDirectory(const std::wstring& name) {
  size_t dots = 0;
  while (dots < name.size() && dots < 2 && name[dots] == L'.') ++dots;
  return dots > 0 && dots < name.size() && (name[dots] == L'\\' || name[dots] == L'/');
}

}  // namespace

uint32_t getSystemDirectory(wchar_t* buffer, uint32_t bufferLength) {
  std::wstring dir = utf8ToWideText(TAVRENIK_SYSTEM_DIR);
  // Too long to hand over whole: report no system directory rather than a
  // size the caller might mistake for a result.
  if (dir.empty() || utf16Length(dir) >= bufferLength) return 0;
  dir.copy(buffer, dir.size());
  buffer[dir.size()] = L'\0';
  return static_cast<uint32_t>(dir.size());
}

uint32_t searchPath(const std::wstring& name, uint32_t bufferLength, wchar_t* buffer) {
  return searchPath(name, utf8ToWideText(TAVRENIK_SYSTEM_DIR), bufferLength, buffer);
}

uint32_t searchPath(const std::wstring& name, const std::wstring& systemDir, uint32_t bufferLength,
                    wchar_t* buffer) {
  if (name.empty()) {
    setLastError(kInvalidParameter);
    return 0;
  }
  std::vector<std::wstring> dirs;
  if (name[0] == L'/') {
    dirs.push_back(std::wstring());  // a Linux path of its own
  } else if (name[0] == L'\\') {
    dirs.clear();  // rooted at a drive, and Linux has none
  } else if (fromCurrentDirectory(name)) {
    dirs.push_back(utf8ToWideText(currentDirectoryUtf8()));
  } else {
    const std::string cwd = currentDirectoryUtf8();
    for (const std::string& dir : searchDirectories(wideToUtf8(systemDir))) {
      if (dir.empty()) continue;
      // A relative folder (on PATH) is taken from the current directory.
      dirs.push_back(utf8ToWideText(dir[0] == '/' ? dir : cwd + "/" + dir));
    }
  }
  for (const std::wstring& dir : dirs) {
    const std::wstring linuxPart = dir.empty() ? name : dir;
    const std::wstring namePart = dir.empty() ? std::wstring() : L"/" + name;
    if (!exists(linuxPart, namePart)) continue;
    // What follows the folder stays an imported name for the calls that
    // come with the path found: made full, as Windows' search gives it.
    if (!dir.empty()) addLookupFolder(dir);
    bool nameless = false;
    const std::wstring found = fullPathTextUnder(linuxPart, namePart, nameless);
    const size_t units = utf16Length(found);
    if (units >= bufferLength) return static_cast<uint32_t>(units + 1);
    found.copy(buffer, found.size());
    buffer[found.size()] = L'\0';
    return static_cast<uint32_t>(found.size());
  }
  setLastError(kFileNotFound);
  return 0;
}

}  // namespace platform
