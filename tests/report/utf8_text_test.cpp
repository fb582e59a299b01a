#include "report/utf8_text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8TextTest, EveryCharacterKeptAndLineEndsAsAsked) {
  EXPECT_EQ(toUtf8(L"caf\u00e9 \u0436\u4e2d\n"), "caf\xC3\xA9 \xD0\xB6\xE4\xB8\xAD\n");
  std::string out = "x";
  appendUtf8(out, L"a\nb\n", "\r\n");
  EXPECT_EQ(out, "xa\r\nb\r\n");
  EXPECT_EQ(toUtf8(std::wstring(1, L'\0')), std::string(1, '\0'));
}

TEST(Utf8TextTest, CharactersBeyondTheBasicPlaneAndBrokenPairs) {
  // U+1F600 as Windows' wide text holds it (a surrogate pair) and as one value.
  std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(toUtf8(pair), "\xF0\x9F\x98\x80");
  // A surrogate without its partner cannot be UTF-8: U+FFFD instead.
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(toUtf8(std::wstring{static_cast<wchar_t>(0xD83D), L'a'}), replacement + "a");
  EXPECT_EQ(toUtf8(std::wstring{static_cast<wchar_t>(0xDE00)}), replacement);
  EXPECT_EQ(toUtf8(std::wstring{static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)}),
            replacement + replacement);
  if constexpr (sizeof(wchar_t) == 4) {
    EXPECT_EQ(toUtf8(std::wstring{static_cast<wchar_t>(0x1F600)}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(toUtf8(std::wstring{static_cast<wchar_t>(0x110000)}), replacement);
  }
}

}  // namespace
