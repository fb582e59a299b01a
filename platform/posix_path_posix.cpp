#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/lookup_context.h"
#include "platform/posix_path.h"
#include "platform/posix_text.h"

namespace platform {
namespace {

bool isWindowsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Characters no Windows file name holds. (A colon would name an NTFS
// stream; Wine, which keeps none, takes it as a letter, and so does this.)
bool isReservedCharacter(wchar_t c) {
  return c < 0x20 || c == L'*' || c == L'?' || c == L'<' || c == L'>' || c == L'|' || c == L'"';
}

// The Linux path `path` made full on its text alone ('/' separates, '.' and
// '..' resolved), without a trailing '/' (said in `trailingSeparator`) and
// the root as "". False when the current directory cannot be had.
bool linuxFullText(const std::wstring& path, std::wstring& out, bool& trailingSeparator) {
  // Most paths here are full already: the folders looked in.
  bool clean = !path.empty() && path[0] == L'/';
  for (size_t i = 1, partStart = 1; clean && i <= path.size(); ++i) {
    if (i < path.size() && path[i] != L'/') continue;
    const std::wstring_view part(path.data() + partStart, i - partStart);
    clean = !(part.empty() && i < path.size()) && part != L"." && part != L"..";
    partStart = i + 1;
  }
  if (clean) {
    out = path;
    trailingSeparator = out.size() > 1 && out.back() == L'/';
    if (out.back() == L'/') out.pop_back();
    return true;
  }
  std::wstring absolute = path;
  if (absolute.empty() || absolute[0] != L'/') {
    const std::wstring cwd = utf8ToWideText(currentDirectoryUtf8());
    if (cwd.empty()) return false;
    absolute = cwd + L"/" + absolute;
  }
  out.clear();
  for (size_t i = 0; i <= absolute.size();) {
    size_t next = absolute.find(L'/', i);
    if (next == std::wstring::npos) next = absolute.size();
    const std::wstring_view part(absolute.data() + i, next - i);
    if (part == L"..") {
      const size_t slash = out.rfind(L'/');
      if (slash != std::wstring::npos) out.resize(slash);  // never above the root
    } else if (!part.empty() && part != L".") {
      out += L'/';
      out += part;
    }
    i = next + 1;
  }
  trailingSeparator = absolute.back() == L'/';
  return true;
}

// How many leading characters of `path` are the longest lookup folder it
// lies under, that folder's own text; 0 when it lies under none.
size_t lookupFolderLength(const std::wstring& path) {
  size_t longest = 0;
  for (const std::wstring& folder : lookupContext().lookupFolders) {
    if (folder.size() <= longest || !path.starts_with(folder)) continue;
    if (folder.back() == L'/' || path.size() == folder.size() || path[folder.size()] == L'/') {
      longest = folder.size();
    }
  }
  return longest;
}

}  // namespace

void addLookupFolder(const std::wstring& dir) {
  if (dir.empty()) return;
  std::vector<std::wstring>& folders = lookupContext().lookupFolders;
  if (std::find(folders.begin(), folders.end(), dir) == folders.end()) {
    folders.push_back(dir);
  }
}

std::wstring fullPathText(const std::wstring& path, bool& nameless) {
  const size_t linuxLength = lookupFolderLength(path);
  if (linuxLength == 0) return fullPathTextUnder(path, std::wstring(), nameless);
  return fullPathTextUnder(path.substr(0, linuxLength), path.substr(linuxLength), nameless);
}

std::wstring fullPathTextUnder(const std::wstring& linuxPart, const std::wstring& windowsPart,
                               bool& nameless, size_t* linuxLength) {
  nameless = false;
  // The text is built without a trailing '/', the root as "".
  std::wstring out;
  bool trailingSeparator = false;
  if (!linuxFullText(linuxPart, out, trailingSeparator)) return std::wstring();

  // The imported name's part: both separators; a part that a separator
  // follows loses one trailing dot, the last part every trailing dot and
  // space. `linuxEnd`: where the Linux part's text ends, as '..' leaves it.
  size_t linuxEnd = out.size();
  if (!windowsPart.empty()) {
    const size_t n = windowsPart.size();
    trailingSeparator = isWindowsSeparator(windowsPart.back());
    size_t lastStart = n;  // where the last part begins
    while (lastStart > 0 && isWindowsSeparator(windowsPart[lastStart - 1])) --lastStart;
    while (lastStart > 0 && !isWindowsSeparator(windowsPart[lastStart - 1])) --lastStart;
    for (size_t i = 0; i < n;) {
      if (isWindowsSeparator(windowsPart[i])) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < n && !isWindowsSeparator(windowsPart[end])) ++end;
      const std::wstring_view part(windowsPart.data() + i, end - i);
      if (part == L"..") {
        const size_t slash = out.rfind(L'/');
        if (slash != std::wstring::npos) out.resize(slash);  // never above the root
        linuxEnd = std::min(linuxEnd, out.size());
      } else if (part != L".") {
        for (wchar_t c : part) nameless = nameless || isReservedCharacter(c);
        size_t length = part.size();
        if ((i != lastStart || trailingSeparator) && part.back() == L'.') {
          --length;
          // "...": a name no folder can have, kept as text.
          nameless = nameless || (length == 2 && part[0] == L'.' && part[1] == L'.');
        }
        out += L'/';
        out.append(part.data(), length);
      }
      i = end;
    }
    if (!trailingSeparator && out.size() > linuxEnd) {
      while (out.back() == L'.' || out.back() == L' ') out.pop_back();
      if (out.back() == L'/') {
        out.pop_back();
        trailingSeparator = true;  // what is left names the folder
      }
    }
  }
  if (linuxLength != nullptr) *linuxLength = windowsPart.empty() ? std::wstring::npos : linuxEnd;
  if (out.empty()) return L"/";
  if (trailingSeparator) out += L'/';
  return out;
}

SpelledPath spelledPath(const std::wstring& path, uint32_t& error) {
  const size_t linuxLength = lookupFolderLength(path);
  if (linuxLength == 0) return spelledPathUnder(path, std::wstring(), error);
  return spelledPathUnder(path.substr(0, linuxLength), path.substr(linuxLength), error);
}

SpelledPath spelledPathUnder(const std::wstring& linuxPart, const std::wstring& windowsPart, uint32_t& error) {
  bool nameless = false;
  size_t linuxLength = 0;
  const std::wstring full = fullPathTextUnder(linuxPart, windowsPart, nameless, &linuxLength);
  if (nameless || full.empty()) {
    error = nameless ? kErrorInvalidName : kErrorPathNotFound;
    return SpelledPath{};
  }
  if (linuxLength >= full.size()) return SpelledPath{wideToUtf8(full), std::string::npos};
  SpelledPath spelled{wideToUtf8(full.substr(0, linuxLength)), 0};
  spelled.linuxLength = spelled.text.size();
  spelled.text += wideToUtf8(full.substr(linuxLength));
  return spelled;
}

std::string currentDirectoryUtf8() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

}  // namespace platform
