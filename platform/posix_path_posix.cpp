#include "platform/posix_path.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {
namespace {

bool sameIgnoringAsciiCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return a[i] == '\0' && i == b.size();
}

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

}  // namespace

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
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return path;
  std::string best;
  bool found = false;
  while (dirent* entry = readdir(d)) {
    if (!sameIgnoringAsciiCase(entry->d_name, name)) continue;
    if (!found || std::string(entry->d_name) < best) best = entry->d_name, found = true;
  }
  closedir(d);
  if (!found) return path;
  return slash == std::string::npos ? best : path.substr(0, slash + 1) + best;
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
