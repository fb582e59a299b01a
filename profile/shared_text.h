// The text helpers of the profile's reader and writer, over the shared ones
// of platform/text.h and pe/ascii_fold.h: A-Z folded order, UTF-8 decoded from
// a stream, bytes kept as text, and a name as a message shows it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "platform/text.h"

namespace profile_text {

// Byte order with A-Z folded; inline, as reading a profile compares each
// module name with the one before it.
inline int compareFoldedNames(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  // Neighbours in a profile share long beginnings: those are passed byte by
  // byte before any letter is folded.
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  for (; i < n; ++i) {
    const auto x = static_cast<unsigned char>(pe::foldAscii(a[i]));
    const auto y = static_cast<unsigned char>(pe::foldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The sequence `lead` begins, its other bytes taken from `next` (a function
// giving the next byte, or a negative number), in UTF-8's shortest form.
template <typename Next>
bool decodeUtf8(int lead, Next&& next, uint32_t& code) {
  int more = 0;
  uint32_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    code = static_cast<uint32_t>(lead & 0x1F);
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    code = static_cast<uint32_t>(lead & 0x0F);
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    code = static_cast<uint32_t>(lead & 0x07);
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  for (int k = 0; k < more; ++k) {
    const int c = next();
    if (c < static_cast<int>(k == 0 ? low : 0x80) || c > static_cast<int>(k == 0 ? high : 0xBF)) return false;
    code = (code << 6) | static_cast<uint32_t>(c & 0x3F);
  }
  return true;
}

// Text that holds bytes, not characters (export names, forwarders): each
// byte is the code point of that value, so that any byte survives as JSON.
inline std::string bytesAsText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char byte : bytes) platform::appendCodePoint(text, static_cast<unsigned char>(byte));
  return text;
}

// `name` (UTF-8) as a message shows it.
inline std::string shownName(std::string_view name) { return platform::toUtf8(platform::shownText(platform::utf8ToWide(std::string(name)))); }

}  // namespace profile_text
