/*
 * Converts between code points, UTF-8 and wide text. appendCodePoint is the single encoder:
 * appendUtf8 and toUtf8 feed it code points, after joining surrogate pairs and turning values
 * UTF-8 cannot hold into U+FFFD. nextCodePoint decodes what the encoder wrote without checking it.
 * utf8SequenceAt decodes and validates text from outside. shownText masks control characters for
 * display.
 */
#include "platform/text.h"

namespace platform {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

bool isHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void appendCodePoint(std::string& out, uint32_t codePoint) {
  auto byte = [&out](uint32_t value) { out += static_cast<char>(static_cast<unsigned char>(value)); };
  const uint32_t c = codePoint;
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    // For U+00E9: 0xC0 | (0xE9 >> 6) gives C3, then 0x80 | 0x29 gives A9.
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | ((c >> 18) & 0x07));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

uint32_t nextCodePoint(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // Continuation bytes are read only while they lie inside the text, but `at` still moves by the
  // full length the lead byte gives.
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  uint32_t value = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
  for (size_t k = 1; k < length && at + k < text.size(); ++k)
    value = (value << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
  at += length;
  return value;
}

Utf8Sequence utf8SequenceAt(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  size_t length = 0;
  uint32_t value = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed second byte
  // Leads 0x80 to 0xC1 and 0xF5 to 0xFF leave `length` at zero, so they come back as invalid
  // sequences one byte long.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  }
  // The "maximal subpart" rule: an invalid sequence ends at the byte that
  // broke it, so that reading resumes there.
  size_t used = 1;
  for (; used < length && at + used < text.size(); ++used) {
    const auto next = static_cast<unsigned char>(text[at + used]);
    // Only the first continuation byte has narrowed bounds; later ones need only be 10xxxxxx. E0
    // 80 breaks at `used` 1 (0x80 is below 0xA0), so one U+FFFD covers one byte. E2 82 at the
    // text's end gives an invalid sequence two bytes long.
    if (used == 1 ? next < low || next > high : (next & 0xC0) != 0x80) break;
    value = (value << 6) | (next & 0x3Fu);
  }
  if (length != 0 && used == length) return {value, length, true};
  return {0, used, false};
}

void appendUtf8(std::string& out, std::wstring_view text, std::string_view lineEnd) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<uint32_t>(text[i]);
    if (c == L'\n') {
      out += lineEnd;
      continue;
    }
    if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(static_cast<uint32_t>(text[i + 1]))) {
      auto low = static_cast<uint32_t>(text[++i]);
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    } else if (isHighSurrogate(c) || isLowSurrogate(c) || c > 0x10FFFF) {
      c = kReplacement;
    }
    appendCodePoint(out, c);
  }
}

std::string toUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  appendUtf8(out, text);
  return out;
}

std::wstring shownText(const std::wstring& outside) {
  std::wstring text = outside;
  for (wchar_t& c : text) {
    // Only characters below a space, and DEL, are replaced; all others pass as they are.
    if (c < L' ' || c == L'\x7F') c = L'?';
  }
  return text;
}

}  // namespace platform
