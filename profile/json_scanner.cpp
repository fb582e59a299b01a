/*
 * The scanner's slow paths and error reports. These read literals, texts and numbers a character
 * at a time through ProfileText's sgetc and sbumpc, and the header's inline fast paths turn to
 * them when a token crosses the end of the text at hand, holds an escape or non-ASCII, or has too
 * many digits. Every problem goes through fail(), so only the first is kept; bad() adds the module
 * being read, and invalid() the byte reached.
 */
#include "profile/json_scanner.h"

#include <algorithm>

#include "profile/shared_text.h"

bool JsonScanner::takeWordSlowly(const char* word) {
  skipSpace();
  // A mismatched first character takes nothing; after that each matched character is taken, so
  // "nul" followed by "x" latches invalid.
  if (text.sgetc() != static_cast<unsigned char>(word[0])) return false;
  for (const char* c = word; *c != '\0'; ++c) {
    if (text.sbumpc() != static_cast<unsigned char>(*c)) return invalid();
  }
  return true;
}

bool JsonScanner::takeKey(const char* key) {
  std::string name;
  // A key longer than 16 bytes fails as too long before it is compared.
  if (!readText(name, false, kMaxKeyLength)) return false;
  if (name != key)
    return bad("not a tavrenik profile: \"" + profile_text::shownName(name) + "\" where \"" + key + "\" belongs");
  return take(':');
}

// A text that crosses the end of the text at hand, holds escapes or other
// than ASCII, or is too long.
bool JsonScanner::readTextSlowly(std::string& out, bool asBytes, size_t maxBytes, const char* tooLong) {
  out.clear();
  if (!take('"')) return false;
  for (;;) {
    if (out.size() > maxBytes) return bad(tooLong);
    // A run of characters that stand for themselves, taken at once.
    const char* const from = text.current();
    const char* to = from;
    for (const char* end = text.end(); to < end; ++to) {
      if (!isPlain(*to)) break;
    }
    if (to != from) {
      // At most one byte past maxBytes is taken, which is enough to detect an over-long text
      // without reading further: with maxBytes 3, a run "abcdef" appends "abcd" and fails.
      const size_t count = std::min(static_cast<size_t>(to - from), maxBytes + 1 - out.size());
      out.append(from, count);
      text.advance(count);
      if (out.size() > maxBytes) return bad(tooLong);
    }
    const int c = text.sbumpc();
    // Neither kEnd nor a control character may appear unescaped inside a JSON string.
    if (c == ProfileText::kEnd || c < 0x20) return invalid();
    if (c == '"') return true;
    uint32_t code = 0;
    if (c == '\\') {
      const int e = text.sbumpc();
      switch (e) {
        case '"': case '\\': case '/': code = static_cast<uint32_t>(e); break;
        case 'b': code = '\b'; break;
        case 'f': code = '\f'; break;
        case 'n': code = '\n'; break;
        case 'r': code = '\r'; break;
        case 't': code = '\t'; break;
        case 'u':
          if (!readHex(code)) return false;
          if (code >= 0xDC00 && code <= 0xDFFF) return invalid();
          if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (text.sbumpc() != '\\' || text.sbumpc() != 'u' || !readHex(low) || low < 0xDC00 || low > 0xDFFF)
              return invalid();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          break;
        default:
          return invalid();
      }
    } else if (c < 0x80) {
      code = static_cast<uint32_t>(c);
    } else if (!profile_text::decodeUtf8(c, [this] { return text.sbumpc(); }, code)) {
      return invalid();
    }
    if (asBytes) {
      if (code > 0xFF) return bad("a name or forwarder that is not bytes");
      out += static_cast<char>(code);
    } else {
      platform::appendCodePoint(out, code);
    }
  }
}

bool JsonScanner::readHex(uint32_t& code) {
  code = 0;
  for (int k = 0; k < 4; ++k) {
    const int h = text.sbumpc();
    const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                      : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    if (digit < 0) return invalid();
    code = code * 16 + static_cast<uint32_t>(digit);
  }
  return true;
}

// A number that crosses the end of the text at hand, or is too long: a
// character at a time.
bool JsonScanner::readUnsignedSlowly(uint64_t max, uint64_t& value) {
  value = 0;
  int c = text.sgetc();
  if (c < '0' || c > '9') return invalid();
  const bool zero = c == '0';
  size_t digits = 0;
  while (c >= '0' && c <= '9') {
    // Ten digits still fit in 64 bits, so value cannot overflow before the max check.
    if (++digits > 10) return bad("a number out of range");
    value = value * 10 + static_cast<uint64_t>(c - '0');
    text.sbumpc();
    c = text.sgetc();
  }
  // JSON allows no leading zero: "0" passes, but "01" is invalid.
  if (zero && digits > 1) return invalid();
  if (c == '.' || c == 'e' || c == 'E') return bad("a number that is not a whole number");
  if (value > max) return bad("a number out of range");
  return true;
}

bool JsonScanner::invalid() {
  return fail("not a tavrenik profile: not JSON of a profile near byte " + std::to_string(text.delivered()));
}

bool JsonScanner::bad(const std::string& what) {
  return fail(!context.empty() ? "exports of " + profile_text::shownName(context) + ": " + what : what);
}
