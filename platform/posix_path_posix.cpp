#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/error_codes.h"
#include "platform/name_case.h"
#include "platform/posix_path.h"

namespace platform {
namespace {


// A byte that is not part of valid UTF-8 in a name the system gave is kept as
// the code point U+DC00 plus the byte (a "surrogate escape"): no valid UTF-8
// decodes to one, so the name goes back to the system as the same bytes.
constexpr uint32_t kEscapeBase = 0xDC00;

bool isEscapedByte(uint32_t cp) { return cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF; }

void appendUtf8(std::string& out, uint32_t cp) {
  if (isEscapedByte(cp)) {
    out += static_cast<char>(cp - kEscapeBase);
    return;
  }
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A directory's entries by the keys Windows compares names by. Reading a
// large directory costs far more than looking a name up, and a program
// folder is asked about every imported name of every module, so each
// directory is read once per run, found again by its identity whatever its
// times say (a clock may lie, and a change within one tick leaves them as
// they were).
struct DirectoryIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const DirectoryIdentity&) const = default;
};

struct DirectoryIdentityHash {
  size_t operator()(const DirectoryIdentity& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.inode) * 0x9E3779B97F4A7C15ull ^
                                 static_cast<uint64_t>(id.device));
  }
};

// A folder's entries. Most folders are asked about a name or two (a name
// spelled otherwise than on disk): those are found by going through the
// names as read, passing over at their first byte the names that cannot
// match. A folder asked about more often than a sort would cost gets its
// names' keys, sorted: each entry as its key, a NUL, the name and a NUL in
// one text, their places sorted by key and then byte-wise by name, so that
// entries whose names are one to Windows lie together, the byte-wise
// smallest first. A large folder is held for the whole run: its texts and
// four bytes an entry.
struct DirectoryListing {
  std::string names;  // each name, then a NUL, as read; cleared once sorted
  std::vector<uint32_t> nameAt;
  std::string keyed;
  std::vector<uint32_t> sorted;
  bool isSorted = false;
  uint32_t lookups = 0;
};

// Look-ups a folder takes by going through its names before it is sorted:
// about what a sort of a large folder costs in such look-ups.
constexpr uint32_t kUnsortedLookups = 16;

std::string_view keyAt(const DirectoryListing& listing, uint32_t at) {
  return std::string_view(listing.keyed.data() + at);
}

std::string_view nameAt(const DirectoryListing& listing, uint32_t at) {
  return std::string_view(listing.keyed.data() + at + keyAt(listing, at).size() + 1);
}

// An entry while a listing is sorted: its key's first eight bytes as one
// number, so that most comparisons are one, and its texts' extents.
struct SortedEntry {
  uint64_t keyStart = 0;
  uint32_t at = 0;
  uint32_t keyLength = 0;
  uint32_t nameLength = 0;
};

void sortListing(DirectoryListing& listing) {
  std::vector<SortedEntry> sorted;
  sorted.reserve(listing.nameAt.size());
  std::string& keyed = listing.keyed;
  for (const uint32_t place : listing.nameAt) {
    const std::string_view name(listing.names.data() + place);
    // Past 4 GiB of names the places no longer fit: what follows is unseen.
    if (keyed.size() > UINT32_MAX - 2 * name.size() - 2) break;
    SortedEntry e;
    e.at = static_cast<uint32_t>(keyed.size());
    appendNameKey(keyed, name);
    e.keyLength = static_cast<uint32_t>(keyed.size() - e.at);
    e.nameLength = static_cast<uint32_t>(name.size());
    for (uint32_t k = 0; k < 8; ++k)
      e.keyStart = e.keyStart << 8 | (k < e.keyLength ? static_cast<unsigned char>(keyed[e.at + k]) : 0u);
    keyed += '\0';
    keyed += name;
    keyed += '\0';
    sorted.push_back(e);
  }
  const char* const text = keyed.data();
  std::sort(sorted.begin(), sorted.end(), [text](const SortedEntry& a, const SortedEntry& b) {
    if (a.keyStart != b.keyStart) return a.keyStart < b.keyStart;
    const std::string_view keyA(text + a.at, a.keyLength), keyB(text + b.at, b.keyLength);
    if (keyA != keyB) return keyA < keyB;
    return std::string_view(text + a.at + a.keyLength + 1, a.nameLength) <
           std::string_view(text + b.at + b.keyLength + 1, b.nameLength);
  });
  listing.sorted.reserve(sorted.size());
  for (const SortedEntry& e : sorted) listing.sorted.push_back(e.at);
  keyed.shrink_to_fit();
  listing.names = std::string();
  listing.nameAt = std::vector<uint32_t>();
  listing.isSorted = true;
}

// The entry that `name` (whose key is `key`) names: the one spelled so when
// there is one, else the byte-wise smallest with that key; false for none.
bool findByKey(DirectoryListing& listing, std::string_view key, std::string_view name, std::string& entry) {
  if (!listing.isSorted && ++listing.lookups > kUnsortedLookups) sortListing(listing);
  if (listing.isSorted) {
    auto at = std::lower_bound(listing.sorted.begin(), listing.sorted.end(), key,
                               [&listing](uint32_t e, std::string_view k) { return keyAt(listing, e) < k; });
    if (at == listing.sorted.end() || keyAt(listing, *at) != key) return false;
    for (auto same = at; same != listing.sorted.end() && keyAt(listing, *same) == key; ++same) {
      if (nameAt(listing, *same) == name) {
        entry = name;
        return true;
      }
    }
    entry = nameAt(listing, *at);
    return true;
  }
  // A name whose first byte is ASCII has a key beginning with that byte
  // raised: unless it is the key's first byte, the name is not one.
  const auto keyFirst = static_cast<unsigned char>(key.empty() ? 0 : key[0]);
  std::string_view best;
  bool found = false;
  thread_local std::string candidateKey;
  for (const uint32_t place : listing.nameAt) {
    const char* const text = listing.names.data() + place;
    const auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x80 && keyFirst < 0x80 && (first >= 'a' && first <= 'z' ? first - ('a' - 'A') : first) != keyFirst)
      continue;
    const std::string_view candidate(text);
    if (candidate == name) {
      entry = name;
      return true;
    }
    candidateKey.clear();
    appendNameKey(candidateKey, candidate);
    if (candidateKey == key && (!found || candidate < best)) {
      best = candidate;
      found = true;
    }
  }
  if (found) entry = best;
  return found;
}

thread_local std::unordered_map<DirectoryIdentity, DirectoryListing, DirectoryIdentityHash> listings;
thread_local size_t listingReads = 0;

bool readListing(const std::string& dir, DirectoryListing& listing) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  ++listingReads;
  while (dirent* entry = readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Past 4 GiB of names the places no longer fit: what follows is unseen.
    if (listing.names.size() > UINT32_MAX - 1024) break;
    listing.nameAt.push_back(static_cast<uint32_t>(listing.names.size()));
    listing.names.append(name.data(), name.size() + 1);  // with its NUL
  }
  closedir(d);
  listing.names.shrink_to_fit();
  listing.nameAt.shrink_to_fit();
  return true;
}

// The listing of `dir`, read now or earlier in the run (found again by the
// folder's identity); null when the directory cannot be read.
DirectoryListing* listingOf(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return nullptr;
  const DirectoryIdentity id{st.st_dev, st.st_ino};
  auto kept = listings.find(id);
  if (kept != listings.end()) return &kept->second;
  DirectoryListing fresh;
  if (!readListing(dir, fresh)) return nullptr;
  return &listings.emplace(id, std::move(fresh)).first->second;
}

// Where a folder's spelling leads: its Linux path and its listing, or
// nowhere. Kept for the run by the spelling: a folder's path names the same
// folder for the whole run, so each spelling is asked about once.
struct FolderRecord {
  bool exists = false;
  std::string native;
  bool listed = false;  // `listing` asked for
  DirectoryListing* listing = nullptr;
};
// Found by a view of the spelling, with nothing copied.
struct SpellingHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
thread_local std::unordered_map<std::string, FolderRecord, SpellingHash, std::equal_to<>> foldersBySpelling;

// The entry of the folder that `name` names to Windows.
bool matchEntry(FolderRecord& folder, std::string_view name, std::string& entry) {
  if (!folder.listed) {
    folder.listed = true;
    folder.listing = listingOf(folder.native);
  }
  if (folder.listing == nullptr) return false;
  // The default search asks every folder about one name in turn.
  thread_local std::string lastName, lastKey;
  if (name != lastName) {
    lastName = name;
    lastKey.clear();
    appendNameKey(lastKey, name);
  }
  return findByKey(*folder.listing, lastKey, name, entry);
}

// `spelled`: an absolute path without '.', '..', repeated or trailing '/'.
FolderRecord& folderOf(std::string_view spelledView) {
  auto kept = foldersBySpelling.find(spelledView);
  if (kept != foldersBySpelling.end()) return kept->second;
  const std::string spelled(spelledView);
  FolderRecord record;
  struct stat st;
  if (stat(spelled.c_str(), &st) == 0) {
    record.exists = S_ISDIR(st.st_mode);
    record.native = spelled;
  } else if (spelled.size() > 1) {
    const size_t slash = spelled.find_last_of('/');
    FolderRecord& parent = folderOf(slash == 0 ? std::string_view("/") : spelledView.substr(0, slash));
    std::string entry;
    if (parent.exists && matchEntry(parent, spelled.substr(slash + 1), entry)) {
      record.native = parent.native == "/" ? "/" + entry : parent.native + "/" + entry;
      record.exists = stat(record.native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
  }
  // References into an unordered_map stay valid as it grows.
  return foldersBySpelling.emplace(spelled, std::move(record)).first->second;
}

// Folders the run looks modules up in; what follows one of them in a path is
// an imported name's text.
thread_local std::vector<std::wstring> lookupFolders;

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
  for (const std::wstring& folder : lookupFolders) {
    if (folder.size() <= longest || !path.starts_with(folder)) continue;
    if (folder.back() == L'/' || path.size() == folder.size() || path[folder.size()] == L'/') {
      longest = folder.size();
    }
  }
  return longest;
}

}  // namespace

size_t directoryListingReads() { return listingReads; }

size_t foldersKnown() { return foldersBySpelling.size(); }

std::string wideToUtf8(const std::wstring& text) {
  // Paths are mostly ASCII and converted for every look-up: a byte a
  // character is written straight.
  std::string out(text.size(), '\0');
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<uint32_t>(text[ascii]) < 0x80) {
    out[ascii] = static_cast<char>(text[ascii]);
    ++ascii;
  }
  out.resize(ascii);
  for (size_t i = ascii; i < text.size(); ++i) appendUtf8(out, static_cast<uint32_t>(text[i]));
  return out;
}

namespace {

std::wstring decodeUtf8(const std::string& text, bool escapeInvalid) {
  std::wstring out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char lead = s[i];
    if (lead < 0x80) {
      out += static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    // Each invalid or truncated sequence becomes one U+FFFD, consuming the
    // longest prefix that could have begun a valid sequence (the "maximal
    // subpart" rule), so decoding resumes at the byte that broke it.
    size_t len = 0;
    uint32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      len = 2, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      len = 3, cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;  // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      len = 4, cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    size_t used = 1;
    for (; used < len && i + used < n; ++used) {
      unsigned char next = s[i + used];
      bool allowed = used == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
      if (!allowed) break;
      cp = (cp << 6) | (next & 0x3F);
    }
    bool valid = len != 0 && used == len;
    if (!valid && escapeInvalid) {
      out += static_cast<wchar_t>(kEscapeBase + lead);
      ++i;  // what follows the byte is decoded on its own
      continue;
    }
    out += valid ? static_cast<wchar_t>(cp) : static_cast<wchar_t>(0xFFFD);
    i += used;
  }
  return out;
}

}  // namespace

std::wstring utf8ToWideText(const std::string& text) { return decodeUtf8(text, true); }

std::wstring utf8ToWideReplacing(const std::string& text) { return decodeUtf8(text, false); }

void addLookupFolder(const std::wstring& dir) {
  if (dir.empty()) return;
  if (std::find(lookupFolders.begin(), lookupFolders.end(), dir) == lookupFolders.end()) {
    lookupFolders.push_back(dir);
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

namespace {

// The parts of `rest` ('/' before each) looked up one after another from
// `folder`, each by Windows' comparison; the Linux path reached, or empty
// with the error code. Only folders that are there are recorded, so a name
// naming nothing costs one look-up in the first folder it misses.
std::string matchParts(FolderRecord* folder, std::string_view spelledFolder, std::string_view rest,
                       uint32_t& error) {
  std::string entry;
  for (size_t i = 0; i < rest.size();) {
    size_t end = rest.find('/', i + 1);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(i + 1, end - i - 1);
    const bool last = end == rest.size();
    if (!folder->exists) {
      error = kErrorPathNotFound;
      return std::string();
    }
    if (!matchEntry(*folder, part, entry)) {
      error = last ? kErrorFileNotFound : kErrorPathNotFound;
      return std::string();
    }
    std::string native = folder->native == "/" ? "/" + entry : folder->native + "/" + entry;
    if (last) return native;
    // The next folder, found by its spelling when met before.
    std::string spelling(spelledFolder);
    spelling.append(rest.substr(0, end));
    auto kept = foldersBySpelling.find(spelling);
    if (kept == foldersBySpelling.end()) {
      FolderRecord record;
      struct stat st;
      record.exists = stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      record.native = std::move(native);
      kept = foldersBySpelling.emplace(std::move(spelling), std::move(record)).first;
    }
    folder = &kept->second;
    i = end;
  }
  error = kErrorFileNotFound;
  return std::string();
}

}  // namespace

std::string matchLetterCase(const SpelledPath& spelled, uint32_t& error) {
  error = kErrorFileNotFound;
  std::string_view path = spelled.text;
  const bool folderOnly = path.size() > 1 && path.back() == '/';
  if (folderOnly) path.remove_suffix(1);
  if (path.size() <= 1) return std::string();
  // A Linux path, or one whose name climbed into its folder, is taken from
  // its own folder; an imported name part by part from the folder it follows.
  size_t split = spelled.linuxLength;
  if (split >= path.size()) split = path.find_last_of('/');
  const std::string_view folderText = split == 0 ? std::string_view("/") : path.substr(0, split);
  std::string native =
      matchParts(&folderOf(folderText), split == 0 ? std::string_view() : folderText, path.substr(split), error);
  if (!native.empty() && folderOnly) native += '/';
  return native;
}

std::string statSpelled(const SpelledPath& spelled, struct stat& st, uint32_t& error) {
  if (spelled.text.empty()) return std::string();
  if (stat(spelled.text.c_str(), &st) == 0) return spelled.text;
  if (errno != ENOENT && errno != ENOTDIR) {
    error = errorCodeForOpen(errno, spelled.text);
    return std::string();
  }
  std::string native = matchLetterCase(spelled, error);
  if (native.empty()) return native;
  if (stat(native.c_str(), &st) != 0) {
    error = errorCodeForOpen(errno, native);
    return std::string();
  }
  return native;
}

std::string currentDirectoryUtf8() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

uint32_t errorCodeForOpen(int err, const std::string& path) {
  if (err == EISDIR || err == EACCES || err == EPERM) return kErrorAccessDenied;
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
