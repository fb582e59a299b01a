/*
 * Encodes bytes as padded base64 and decodes it back. The decoder checks each character against a
 * table built from the encoder's alphabet when the program is compiled.
 */
#include "profile/base64.h"

#include <array>

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value as a base64 digit, or -1: a schema is read every run that
// asks for it, a table look-up a byte.
constexpr std::array<int8_t, 256> kDigitValue = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  // Characters outside the alphabet stay at -1, and that includes '='.
  for (int8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64[i])] = i;
  return values;
}();

}  // namespace

std::string base64(const std::vector<uint8_t>& bytes) {
  std::string text;
  // Four characters for every started group of three bytes: 5 bytes take 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t a = bytes[i];
    const uint32_t b = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const uint32_t c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const uint32_t group = (a << 16) | (b << 8) | c;
    text += kBase64[(group >> 18) & 63];
    text += kBase64[(group >> 12) & 63];
    // The byte 0x4D alone gives the digits 19 and 16, then padding: "TQ==".
    text += i + 1 < bytes.size() ? kBase64[(group >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kBase64[group & 63] : '=';
  }
  return text;
}

bool fromBase64(const std::string& text, std::vector<uint8_t>& bytes) {
  if (text.size() % 4 != 0) return false;
  bytes.clear();
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int padding = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      const int8_t digit = kDigitValue[static_cast<unsigned char>(c)];
      uint32_t value = 0;
      // '=' is accepted only in the third or fourth place of the last group. Once one is seen, any
      // digit after it fails, so "ab=c" is rejected.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++padding;
      } else if (digit >= 0 && padding == 0) {
        value = static_cast<uint32_t>(digit);
      } else {
        return false;
      }
      group = (group << 6) | value;
    }
    bytes.push_back(static_cast<uint8_t>(group >> 16));
    // Each '=' drops one byte from the group: "TQ==" yields only 0x4D.
    if (padding < 2) bytes.push_back(static_cast<uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<uint8_t>(group));
  }
  return true;
}

