#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pe/ascii_fold.h"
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

// A directory's entries by their A-Z folded names, each folded name giving
// the byte-wise smallest entry that has it. Reading a large directory costs
// far more than looking a name up, and a program folder is asked about every
// imported name of every module, so each directory is read once per run,
// found again by its identity whatever its times say (a clock may lie, and a
// change within one tick leaves them as they were).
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

// A folder's entry names, ordered by their A-Z folded form and then byte-wise,
// so the first of those that fold alike is the byte-wise smallest. A large
// folder is held for the whole run: the names alone, no table around them.
using DirectoryListing = std::vector<std::string>;

// -1, 0 or 1 as `a` folded sorts before, with or after `b` folded.
int compareFolded(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const char x = pe::foldAscii(a[i]);
    const char y = pe::foldAscii(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The entry whose name folds to what `name` folds to, or null.
const std::string* findFolded(const DirectoryListing& listing, std::string_view name) {
  auto at = std::lower_bound(listing.begin(), listing.end(), name, [](const std::string& entry, std::string_view key) {
    return compareFolded(entry, key) < 0;
  });
  return at != listing.end() && compareFolded(*at, name) == 0 ? &*at : nullptr;
}

thread_local std::unordered_map<DirectoryIdentity, DirectoryListing, DirectoryIdentityHash> listings;
thread_local size_t listingReads = 0;
// The same listings by the path text that led to them (null: not readable):
// a folder's path names the same folder for the whole run, so the stat that
// tells its identity is made once per spelling.
thread_local std::unordered_map<std::string, const DirectoryListing*> listingsByPath;

bool readListing(const std::string& dir, DirectoryListing& listing) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  ++listingReads;
  while (dirent* entry = readdir(d)) listing.emplace_back(entry->d_name);
  closedir(d);
  std::sort(listing.begin(), listing.end(), [](const std::string& a, const std::string& b) {
    const int folded = compareFolded(a, b);
    return folded != 0 ? folded < 0 : a < b;
  });
  listing.shrink_to_fit();
  return true;
}

// The listing of `dir`, read now or earlier in the run; null when the
// directory cannot be read.
const DirectoryListing* listingByIdentity(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return nullptr;
  const DirectoryIdentity id{st.st_dev, st.st_ino};
  auto kept = listings.find(id);
  if (kept != listings.end()) return &kept->second;
  DirectoryListing fresh;
  if (!readListing(dir, fresh)) return nullptr;
  return &listings.emplace(id, std::move(fresh)).first->second;
}

const DirectoryListing* listingOf(const std::string& dir) {
  auto named = listingsByPath.find(dir);
  if (named == listingsByPath.end()) named = listingsByPath.emplace(dir, listingByIdentity(dir)).first;
  return named->second;
}

}  // namespace

size_t directoryListingReads() { return listingReads; }

std::string wideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) appendUtf8(out, static_cast<uint32_t>(c));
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

std::string resolveCaseInsensitive(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) == 0) return path;
  return matchInListing(path);
}

std::string matchInListing(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return path;
  const DirectoryListing* listing = listingOf(dir);
  if (listing == nullptr) return path;
  const std::string* match = findFolded(*listing, name);
  if (match == nullptr) return path;
  return slash == std::string::npos ? *match : path.substr(0, slash + 1) + *match;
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
  if (err == EISDIR || err == EACCES || err == EPERM) return 5;
  if (err == ENOENT || err == ENOTDIR) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return 2;
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 2 : 3;
  }
  if (err == ENAMETOOLONG) return 206;
  return 31;  // a general failure
}

}  // namespace platform
