#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/case_match.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/posix_path.h"
#include "platform/posix_text.h"

#ifndef TAVRENIK_SYSTEM_DIR
#error "TAVRENIK_SYSTEM_DIR must name the directory treated as the system directory"
#endif
#ifndef TAVRENIK_SYSTEM_WOW64_DIR
#error "TAVRENIK_SYSTEM_WOW64_DIR must name the 32-bit system directory, or be empty"
#endif

namespace platform {
namespace {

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

// A folder to search, full: its text without a trailing '/' (the root as
// ""), wide and as UTF-8.
struct SearchFolder {
  std::wstring text;
  std::string utf8;
};

SearchFolder searchFolder(const std::wstring& dir) {
  bool nameless = false;
  std::wstring full = fullPathTextUnder(dir, std::wstring(), nameless);
  if (!full.empty() && full.back() == L'/') full.pop_back();
  return {full, wideToUtf8(full)};
}

// The folders of the default search, full: a relative one (on PATH) is taken
// from the current directory. Made again only when what they come from
// changes, as a search for every imported name asks for them.
const std::vector<SearchFolder>& defaultSearchFolders(const std::wstring& systemDir) {
  struct Folders {
    std::string cwd, systemDir, path;
    std::vector<SearchFolder> full;
    bool made = false;
  };
  thread_local Folders kept;
  const std::string cwd = currentDirectoryUtf8();
  const std::string system = wideToUtf8(systemDir);
  const char* pathVariable = std::getenv("PATH");
  const std::string path = pathVariable != nullptr ? pathVariable : "";
  if (kept.made && kept.cwd == cwd && kept.systemDir == system && kept.path == path) return kept.full;
  kept = Folders{cwd, system, path, {}, true};
  for (const std::string& dir : searchDirectories(system)) {
    if (!dir.empty()) kept.full.push_back(searchFolder(utf8ToWideText(dir)));
  }
  return kept.full;
}

// A name that begins with ".\" or "..\" (either separator) is taken from the
// current directory alone, as Windows' search takes it.
bool fromCurrentDirectory(const std::wstring& name) {
  size_t dots = 0;
  while (dots < name.size() && dots < 2 && name[dots] == L'.') ++dots;
  return dots > 0 && dots < name.size() && (name[dots] == L'\\' || name[dots] == L'/');
}

// True when a part of `name` is "..": it may then climb out of the folder.
bool climbs(const std::wstring& name) {
  for (size_t i = 0; i < name.size();) {
    size_t end = i;
    while (end < name.size() && name[end] != L'/' && name[end] != L'\\') ++end;
    if (end - i == 2 && name[i] == L'.' && name[i + 1] == L'.') return true;
    i = end + 1;
  }
  return false;
}

// A folder chosen when the tool was built, copied out as Windows hands out
// its system directories; 0 for none. Too long to hand over whole: no
// folder, rather than a size the caller might mistake for a result.
uint32_t copyConfiguredFolder(const char* configured, wchar_t* buffer, uint32_t bufferLength) {
  const std::wstring dir = utf8ToWideText(configured);
  if (dir.empty() || utf16Length(dir) >= bufferLength) return 0;
  dir.copy(buffer, dir.size());
  buffer[dir.size()] = L'\0';
  return static_cast<uint32_t>(dir.size());
}

}  // namespace

uint32_t getSystemDirectory(wchar_t* buffer, uint32_t bufferLength) {
  return copyConfiguredFolder(TAVRENIK_SYSTEM_DIR, buffer, bufferLength);
}

uint32_t searchPath(const std::wstring& name, uint32_t bufferLength, wchar_t* buffer) {
  return searchPath(name, utf8ToWideText(TAVRENIK_SYSTEM_DIR), bufferLength, buffer);
}

uint32_t searchPath(const std::wstring& name, const std::wstring& systemDir, uint32_t bufferLength,
                    wchar_t* buffer) {
  if (name.empty()) {
    setLastError(kErrorInvalidParameter);
    return 0;
  }
  if (name[0] == L'\\') {  // rooted at a drive, and Linux has none
    setLastError(kErrorFileNotFound);
    return 0;
  }
  // A name beginning with '/' is a Linux path of its own.
  std::vector<SearchFolder> own;
  if (name[0] == L'/') {
    own.push_back(SearchFolder{});
  } else if (fromCurrentDirectory(name)) {
    own.push_back(searchFolder(utf8ToWideText(currentDirectoryUtf8())));
  }
  // The name's text made full under the root once: under each folder it is
  // the same unless it climbs out of the folder.
  const std::wstring namePart = name[0] == L'/' ? name : L"/" + name;
  bool nameless = false;
  const std::wstring underRoot = fullPathTextUnder(L"/", namePart, nameless);
  if (nameless) {
    setLastError(kErrorInvalidName);
    return 0;
  }
  const bool climbing = climbs(name);
  const std::string underRootUtf8 = wideToUtf8(underRoot);
  for (const SearchFolder& folder : own.empty() ? defaultSearchFolders(systemDir) : own) {
    const std::wstring folderText = folder.text.empty() ? std::wstring(L"/") : folder.text;
    uint32_t error = 0;
    const SpelledPath spelled = climbing ? spelledPathUnder(folderText, namePart, error)
                                         : SpelledPath{folder.utf8 + underRootUtf8, folder.utf8.size()};
    struct stat st;
    // A file or a directory, as Windows' own search finds them; any other
    // kind of entry is passed over.
    if (statSpelled(spelled, st, error).empty() || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) continue;
    // What follows the folder stays an imported name for the calls that
    // come with the path found: made full, as Windows' search gives it.
    if (!folder.text.empty()) addLookupFolder(folder.text);
    const std::wstring found =
        climbing ? fullPathTextUnder(folderText, namePart, nameless) : folder.text + underRoot;
    const size_t units = utf16Length(found);
    if (units >= bufferLength) return static_cast<uint32_t>(units + 1);
    found.copy(buffer, found.size());
    buffer[found.size()] = L'\0';
    return static_cast<uint32_t>(found.size());
  }
  setLastError(kErrorFileNotFound);
  return 0;
}

uint32_t getSystemWow64Directory(wchar_t* buffer, uint32_t bufferLength) {
  return copyConfiguredFolder(TAVRENIK_SYSTEM_WOW64_DIR, buffer, bufferLength);
}

std::vector<std::wstring> currentDirectoryAndPath() {
  std::vector<std::wstring> folders;
  // searchDirectories' own order, less the program's folder and the system
  // directory.
  const std::string cwd = currentDirectoryUtf8();
  if (!cwd.empty()) folders.push_back(utf8ToWideText(cwd));
  if (const char* path = std::getenv("PATH")) {
    const std::string list = path;
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) folders.push_back(searchFolder(utf8ToWideText(list.substr(start, end - start))).text);
      start = end + 1;
    }
  }
  return folders;
}

}  // namespace platform
