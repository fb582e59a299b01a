// The lexer of a profile's document: JSON's tokens taken from its text by
// pointer over the text at hand, a character at a time only where a token
// crosses the end of a piece. Every JSON form of the document (tavrenik's
// own, pretty-printed, escaped) is read through it and the one grammar. One
// error latch: the first problem named is the one the reading reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "profile/document_text.h"

struct JsonScanner {
  explicit JsonScanner(ProfileText& source) : text(source) {}

  ProfileText& text;
  std::string problem;       // the first problem named
  std::string_view context;  // the module whose table is read, for bad()

  static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  // A character of a JSON string that stands for itself and is ASCII.
  static bool isPlain(char c) { return kPlainByte[static_cast<unsigned char>(c)]; }
  static constexpr std::array<bool, 256> kPlainByte = [] {
    std::array<bool, 256> plain{};
    for (unsigned byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
    return plain;
  }();

  void skipSpace() {
    for (;;) {
      const char* at = text.current();
      const char* const end = text.end();
      while (at != end && isSpace(*at)) ++at;
      text.advance(static_cast<size_t>(at - text.current()));
      if (at != end) return;
      const int c = text.sgetc();  // the next piece
      if (c == ProfileText::kEnd || !isSpace(static_cast<char>(c))) return;
    }
  }
  // The next character after any space, not taken; ProfileText::kEnd at the end.
  int peek() {
    skipSpace();
    return text.current() != text.end() ? static_cast<unsigned char>(*text.current()) : text.sgetc();
  }
  bool peekIs(char expected) { return peek() == static_cast<unsigned char>(expected); }
  bool takeIf(char expected) {
    if (text.current() == text.end() || *text.current() != expected) {
      if (!peekIs(expected)) return false;
    }
    text.advance(1);
    return true;
  }
  bool take(char expected) { return takeIf(expected) || invalid(); }
  // The literal `word` (null, true, false): false, with nothing taken, when
  // what follows does not begin as it does; invalid when it begins so but is
  // not it.
  template <size_t N>
  bool takeWord(const char (&word)[N]) {
    const char* const at = text.current();
    if (static_cast<size_t>(text.end() - at) >= N - 1 && std::memcmp(at, word, N - 1) == 0) {
      text.advance(N - 1);
      return true;
    }
    return takeWordSlowly(word);
  }
  // A key of at most 16 bytes, which must be `key`, and its colon.
  bool takeKey(const char* key);

  // A JSON string as UTF-8 text or, with `asBytes`, one whose characters are
  // all below U+0100, each taken as a byte; `tooLong` once it passes
  // `maxBytes`, read no further.
  bool readText(std::string& out, bool asBytes, size_t maxBytes = kMaxKeyLength,
                const char* tooLong = "not a tavrenik profile: a text longer than a profile holds") {
    // Most texts lie whole in the text at hand, each character standing for
    // itself: taken from there.
    const char* const at = text.current();
    const char* const end = text.end();
    if (at != end && *at == '"') {
      const char* to = at + 1;
      while (to != end && isPlain(*to)) ++to;
      if (to != end && *to == '"' && static_cast<size_t>(to - at - 1) <= maxBytes) {
        out.assign(at + 1, to);
        text.advance(static_cast<size_t>(to + 1 - at));
        return true;
      }
    }
    return readTextSlowly(out, asBytes, maxBytes, tooLong);
  }
  // A whole number of at most `max`: at most ten digits, no fraction or
  // exponent.
  bool readUnsigned(uint64_t max, uint64_t& value) {
    skipSpace();
    // Most numbers lie whole in the text at hand: taken from there.
    const char* const from = text.current();
    const char* const end = text.end();
    const char* at = from;
    uint64_t number = 0;
    while (at != end && at - from <= 10 && static_cast<unsigned>(*at - '0') < 10)
      number = number * 10 + static_cast<uint64_t>(*at++ - '0');
    if (at == end || at == from || at - from > 10) return readUnsignedSlowly(max, value);
    value = number;
    if (*from == '0' && at - from > 1) return invalid();
    if (*at == '.' || *at == 'e' || *at == 'E') return bad("a number that is not a whole number");
    if (number > max) return bad("a number out of range");
    text.advance(static_cast<size_t>(at - from));
    return true;
  }

  // Whether the text has ended, after any space.
  bool atEnd() { return peek() == ProfileText::kEnd; }

  // JSON that is no profile's, where the text stands.
  bool invalid();
  // `what`, of the table being read when one is.
  bool bad(const std::string& what);
  bool fail(const std::string& what) {
    if (problem.empty()) problem = what;
    return false;
  }

  static constexpr size_t kMaxKeyLength = 16;

 private:
  bool takeWordSlowly(const char* word);
  bool readTextSlowly(std::string& out, bool asBytes, size_t maxBytes, const char* tooLong);
  bool readUnsignedSlowly(uint64_t max, uint64_t& value);
  bool readHex(uint32_t& code);
};
