#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, EveryCharacterKeptAndLineEndsAsAsked) {
  EXPECT_EQ(platform::toUtf8(L"caf\u00e9 \u0436\u4e2d\n"), "caf\xC3\xA9 \xD0\xB6\xE4\xB8\xAD\n");
  std::string out = "x";
  platform::appendUtf8(out, L"a\nb\n", "\r\n");
  EXPECT_EQ(out, "xa\r\nb\r\n");
  EXPECT_EQ(platform::toUtf8(std::wstring(1, L'\0')), std::string(1, '\0'));
}

TEST(Text, CharactersBeyondTheBasicPlaneAndBrokenPairs) {
  // U+1F600 as Windows' wide text holds it (a surrogate pair) and as one value.
  std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(platform::toUtf8(pair), "\xF0\x9F\x98\x80");
  // A surrogate without its partner cannot be UTF-8: U+FFFD instead.
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(platform::toUtf8(std::wstring{static_cast<wchar_t>(0xD83D), L'a'}), replacement + "a");
  EXPECT_EQ(platform::toUtf8(std::wstring{static_cast<wchar_t>(0xDE00)}), replacement);
  EXPECT_EQ(platform::toUtf8(std::wstring{static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)}),
            replacement + replacement);
  if constexpr (sizeof(wchar_t) == 4) {
    EXPECT_EQ(platform::toUtf8(std::wstring{static_cast<wchar_t>(0x1F600)}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(platform::toUtf8(std::wstring{static_cast<wchar_t>(0x110000)}), replacement);
  }
}

TEST(Text, Utf8ToWideReplacesInvalidSequences) {
  struct {
    const char* label;
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"ASCII", "KERNEL32.dll", L"KERNEL32.dll"},
      {"empty", "", L""},
      {"lone E9", "caf\xE9.dll", L"caf\xFFFD.dll"},
      {"two-byte letters", "\xC3\xA9\xD0\xB6.dll", L"\x00E9\x0436.dll"},
      {"three-byte letter", "\xE4\xB8\xAD.dll", L"\x4E2D.dll"},
      {"truncated sequence at the end", "a\xE4\xB8", L"a\xFFFD"},
      {"stray continuation bytes", "\x80\x80", L"\xFFFD\xFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(platform::utf8ToWide(c.utf8), c.wide);
  }
  // Outside the basic plane: one code point on Linux, a surrogate pair on Windows.
  std::wstring astral = platform::utf8ToWide("\xF0\x9F\x98\x80");
  std::wstring expected =
      sizeof(wchar_t) == 2 ? std::wstring(L"\xD83D\xDE00") : std::wstring(1, wchar_t(0x1F600));
  EXPECT_EQ(astral, expected);
}

// Each sequence of outside text: valid only in its shortest form, below the
// surrogates or above them, up to U+10FFFF; an invalid one takes the bytes
// that could have begun a valid one, so that reading resumes where it broke.
TEST(Text, Utf8SequencesAndWhatAnInvalidOneTakes) {
  struct {
    const char* label;
    std::string text;
    bool valid;
    size_t length;
    uint32_t codePoint;
  } cases[] = {
      {"ASCII", "a", true, 1, 'a'},
      {"two bytes", "\xC3\xA9", true, 2, 0xE9},
      {"three bytes", "\xE4\xB8\xAD", true, 3, 0x4E2D},
      {"four bytes", "\xF0\x9F\x98\x80", true, 4, 0x1F600},
      {"last code point", "\xF4\x8F\xBF\xBF", true, 4, 0x10FFFF},
      {"stray continuation", "\x80" "a", false, 1, 0},
      {"overlong two bytes", "\xC0\xAF", false, 1, 0},
      {"overlong three bytes", "\xE0\x80\x80", false, 1, 0},
      {"surrogate", "\xED\xA0\x80", false, 1, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, 1, 0},
      {"no lead byte", "\xF8\x88\x80\x80\x80", false, 1, 0},
      {"cut short by a letter", "\xE4\xB8z", false, 2, 0},
      {"cut short by the end", "\xF0\x9F\x98", false, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const platform::Utf8Sequence sequence = platform::utf8SequenceAt(c.text, 0);
    EXPECT_EQ(sequence.valid, c.valid);
    EXPECT_EQ(sequence.length, c.length);
    if (c.valid) {
      EXPECT_EQ(sequence.codePoint, c.codePoint);
    }
  }
}

// What the tool writes for itself comes back as it was, lone surrogates too.
TEST(Text, CodePointsWrittenAsTheyAreComeBack) {
  const uint32_t values[] = {0, 0x7F, 0x80, 0x7FF, 0x800, 0xD800, 0xDFFF, 0xFFFF, 0x10000, 0x10FFFF};
  std::string text;
  for (uint32_t value : values) platform::appendCodePoint(text, value);
  size_t at = 0;
  for (uint32_t value : values) EXPECT_EQ(platform::nextCodePoint(text, at), value);
  EXPECT_EQ(at, text.size());
}

TEST(Text, ShownTextTurnsControlCharactersIntoQuestionMarks) {
  EXPECT_EQ(platform::shownText(L"a\nb\x1B[2J\x7F\u00e9"), L"a?b?[2J?\u00e9");
}

}  // namespace
