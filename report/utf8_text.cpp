/*
 * Encodes wide text as UTF-8, turning each line feed into the given line end. A valid surrogate
 * pair is joined into one code point; a lone surrogate, or a value above U+10FFFF, becomes U+FFFD.
 */
#include "report/utf8_text.h"

#include <cstdint>

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool isHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The byte count follows the range; for example, U+00E9 becomes 0xC3 0xA9.
void appendCodePoint(std::string& out, uint32_t c) {
  auto byte = [&out](uint32_t value) { out += static_cast<char>(static_cast<unsigned char>(value)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

}  // namespace

void appendUtf8(std::string& out, std::wstring_view text, std::string_view lineEnd) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<uint32_t>(text[i]);
    if (c == L'\n') {
      out += lineEnd;
      continue;
    }
    if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(static_cast<uint32_t>(text[i + 1]))) {
      auto low = static_cast<uint32_t>(text[++i]);
      // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    } else if (isHighSurrogate(c) || isLowSurrogate(c) || c > 0x10FFFF) {
      c = kReplacement;
    }
    appendCodePoint(out, c);
  }
}

std::string toUtf8(std::wstring_view text) {
  std::string out;
  // Reserves one byte per character, the size of pure ASCII text.
  out.reserve(text.size());
  appendUtf8(out, text);
  return out;
}
