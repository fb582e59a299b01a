#include "platform/posix_text.h"
#include "platform/text.h"

namespace platform {
namespace {

// A byte that is not part of valid UTF-8 in a name the system gave is kept as
// the code point U+DC00 plus the byte (a "surrogate escape"): no valid UTF-8
// decodes to one, so the name goes back to the system as the same bytes.
constexpr uint32_t kEscapeBase = 0xDC00;

bool isEscapedByte(uint32_t cp) { return cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF; }

std::wstring decodeUtf8(std::string_view text, bool escapeInvalid) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    const Utf8Sequence sequence = utf8SequenceAt(text, i);
    if (!sequence.valid && escapeInvalid) {
      out += static_cast<wchar_t>(kEscapeBase + lead);
      ++i;  // what follows the byte is decoded on its own
      continue;
    }
    out += sequence.valid ? static_cast<wchar_t>(sequence.codePoint) : static_cast<wchar_t>(0xFFFD);
    i += sequence.length;
  }
  return out;
}

}  // namespace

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
  for (size_t i = ascii; i < text.size(); ++i) {
    auto cp = static_cast<uint32_t>(text[i]);
    if (isEscapedByte(cp)) {
      out += static_cast<char>(cp - kEscapeBase);
      continue;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    appendCodePoint(out, cp);
  }
  return out;
}

std::wstring utf8ToWideText(const std::string& text) { return decodeUtf8(text, true); }

std::wstring utf8ToWide(const std::string& text) {
  // As the Windows conversion of a C string: the text ends at a NUL.
  return decodeUtf8(std::string_view(text.c_str()), false);
}

}  // namespace platform
