#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "pe/ascii_fold.h"
#include "platform/posix_path.h"

namespace platform {
namespace {

void appendUtf8(std::string& out, uint32_t cp) {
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
// imported name of every module, so a listing is kept while the directory
// stays as it was: same device and inode, same modification and change times.
struct DirectoryListing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  std::unordered_map<std::string, std::string> byFoldedName;
};

// A directory whose entries changed this recently is read afresh on every
// lookup: a second change within the same timestamp tick would leave its
// times as they were. (A change of entries sets both times to the present, so
// an old modification time is enough.)
constexpr time_t kSettledSeconds = 2;
constexpr size_t kMaxListings = 64;

thread_local std::unordered_map<std::string, DirectoryListing> listings;

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool readListing(const std::string& dir, DirectoryListing& listing) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (dirent* entry = readdir(d)) {
    std::string entryName = entry->d_name;
    auto [at, added] = listing.byFoldedName.try_emplace(pe::asciiLower(entryName), entryName);
    if (!added && entryName < at->second) at->second = entryName;
  }
  closedir(d);
  return true;
}

// The listing of `dir`, fresh or kept; null when the directory cannot be read.
const DirectoryListing* listingOf(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return nullptr;
  auto kept = listings.find(dir);
  if (kept != listings.end() && kept->second.device == st.st_dev && kept->second.inode == st.st_ino &&
      sameTime(kept->second.modified, st.st_mtim) && sameTime(kept->second.changed, st.st_ctim)) {
    return &kept->second;
  }
  if (kept != listings.end()) listings.erase(kept);

  thread_local DirectoryListing unsettled;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  bool settled = now.tv_sec - st.st_mtim.tv_sec >= kSettledSeconds;
  DirectoryListing fresh;
  fresh.device = st.st_dev;
  fresh.inode = st.st_ino;
  fresh.modified = st.st_mtim;
  fresh.changed = st.st_ctim;
  if (!readListing(dir, fresh)) return nullptr;
  if (!settled) {
    unsettled = std::move(fresh);
    return &unsettled;
  }
  if (listings.size() >= kMaxListings) listings.clear();
  return &listings.insert_or_assign(dir, std::move(fresh)).first->second;
}

}  // namespace

size_t keptDirectoryListings() { return listings.size(); }

std::string wideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) appendUtf8(out, static_cast<uint32_t>(c));
  return out;
}

std::wstring utf8ToWideText(const std::string& text) {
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
    out += valid ? static_cast<wchar_t>(cp) : static_cast<wchar_t>(0xFFFD);
    i += used;
  }
  return out;
}

std::string resolveCaseInsensitive(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) == 0) return path;
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return path;
  const DirectoryListing* listing = listingOf(dir);
  if (listing == nullptr) return path;
  auto match = listing->byFoldedName.find(pe::asciiLower(name));
  if (match == listing->byFoldedName.end()) return path;
  return slash == std::string::npos ? match->second : path.substr(0, slash + 1) + match->second;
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
