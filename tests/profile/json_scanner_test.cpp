// The profile's JSON scanner: escapes, surrogates and numbers read as JSON
// says, the same whether a token lies whole in the text at hand or is handed
// over a byte at a time.
#include "profile/json_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The text `json`, handed over whole or a byte at a time.
RawSource sourceOf(const std::string& json, bool byteAtATime) {
  return [&json, byteAtATime](uint64_t offset, uint8_t* into, size_t capacity, size_t& got) {
    const size_t left = offset < json.size() ? json.size() - static_cast<size_t>(offset) : 0;
    got = std::min(left, byteAtATime ? size_t{1} : capacity);
    std::memcpy(into, json.data() + offset, got);
    return true;
  };
}

struct Outcome {
  bool ok = false;
  std::string value;    // the text, or the number in decimal
  std::string problem;  // what the scanner named
};

Outcome scanText(const std::string& json, bool byteAtATime, bool asBytes = false, size_t maxBytes = 100) {
  ProfileText text(sourceOf(json, byteAtATime), json.size());
  Outcome out;
  EXPECT_TRUE(text.start());
  JsonScanner scan(text);
  out.ok = scan.readText(out.value, asBytes, maxBytes, "too long");
  out.problem = scan.problem;
  return out;
}

Outcome scanNumber(const std::string& json, bool byteAtATime, uint64_t max = 0xFFFFFFFF) {
  ProfileText text(sourceOf(json, byteAtATime), json.size());
  Outcome out;
  EXPECT_TRUE(text.start());
  JsonScanner scan(text);
  uint64_t value = 0;
  out.ok = scan.readUnsigned(max, value);
  if (out.ok) out.value = std::to_string(value);
  out.problem = scan.problem;
  // What follows the number is left for the grammar.
  if (out.ok) {
    EXPECT_TRUE(scan.takeIf(']')) << json;
  }
  return out;
}

constexpr const char* kInvalid = "not JSON of a profile";

struct Case {
  const char* json;
  std::string value;    // when it reads
  const char* problem;  // else a part of what is named
};

void expectOutcome(const Outcome& got, const Case& c) {
  if (c.problem == nullptr) {
    EXPECT_TRUE(got.ok) << got.problem;
    EXPECT_EQ(got.value, c.value);
  } else {
    EXPECT_FALSE(got.ok);
    EXPECT_NE(got.problem.find(c.problem), std::string::npos) << got.problem;
  }
}

TEST(JsonScanner, TextEscapesAndSurrogates) {
  const Case cases[] = {
      {R"("plain")", "plain", nullptr},
      {R"(  "after space")", "after space", nullptr},
      {R"("q\"b\\s\/")", "q\"b\\s/", nullptr},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t", nullptr},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC", nullptr},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", nullptr},
      {"\"raw \xC3\xA9 \xF0\x9F\x98\x80\"", "raw \xC3\xA9 \xF0\x9F\x98\x80", nullptr},
      {R"("\ude00")", "", kInvalid},            // a low surrogate alone
      {R"("\ud83d")", "", kInvalid},            // a high one alone
      {R"("\ud83d\u0041")", "", kInvalid},      // a high one before no low one
      {R"("\u12G4")", "", kInvalid},
      {R"("\x")", "", kInvalid},
      {"\"a\x01\"", "", kInvalid},              // a control character as it stands
      {"\"\xC0\x80\"", "", kInvalid},           // UTF-8 not in its shortest form
      {"\"\xED\xA0\x80\"", "", kInvalid},       // a surrogate in UTF-8
      {"\"\xF4\x90\x80\x80\"", "", kInvalid},   // past U+10FFFF
      {"\"\xE2\x82\"", "", kInvalid},           // a sequence cut short
      {R"("unended)", "", kInvalid},
      {R"(unquoted)", "", kInvalid},
      {R"("0123456789abcdefg")", "", "too long"},
  };
  for (const Case& c : cases) {
    for (const bool byteAtATime : {false, true}) {
      SCOPED_TRACE(std::string(c.json) + (byteAtATime ? ", a byte at a time" : ""));
      expectOutcome(scanText(c.json, byteAtATime, false, 16), c);
    }
  }
}

TEST(JsonScanner, TextAsBytesHoldsCharactersBelow256Only) {
  const Case cases[] = {
      {R"("\u0000\u007f\u0080\u00ff")", std::string("\x00\x7F\x80\xFF", 4), nullptr},
      {"\"\xC3\xBF\"", "\xFF", nullptr},
      {R"("\u0100")", "", "not bytes"},
      {"\"\xE2\x82\xAC\"", "", "not bytes"},
  };
  for (const Case& c : cases) {
    for (const bool byteAtATime : {false, true}) {
      SCOPED_TRACE(std::string(c.json) + (byteAtATime ? ", a byte at a time" : ""));
      expectOutcome(scanText(c.json, byteAtATime, true), c);
    }
  }
}

TEST(JsonScanner, WholeNumbersOnly) {
  const Case cases[] = {
      {"0]", "0", nullptr},
      {" 34404 ]", "34404", nullptr},
      {"4294967295]", "4294967295", nullptr},
      {"4294967296]", "", "a number out of range"},
      {"99999999999]", "", "a number out of range"},
      {"00000000000]", "", "a number out of range"},  // eleven digits, before the zeros count
      {"01]", "", kInvalid},
      {"-1]", "", kInvalid},
      {"]", "", kInvalid},
      {"1.5]", "", "not a whole number"},
      {"1e3]", "", "not a whole number"},
      {"2E0]", "", "not a whole number"},
  };
  for (const Case& c : cases) {
    for (const bool byteAtATime : {false, true}) {
      SCOPED_TRACE(std::string(c.json) + (byteAtATime ? ", a byte at a time" : ""));
      expectOutcome(scanNumber(c.json, byteAtATime), c);
    }
  }
  EXPECT_EQ(scanNumber("65536]", false, 0xFFFF).problem, "a number out of range");
  // A number at the very end of the text reads.
  for (const bool byteAtATime : {false, true}) {
    const std::string json = "7";
    ProfileText text(sourceOf(json, byteAtATime), json.size());
    ASSERT_TRUE(text.start());
    JsonScanner scan(text);
    uint64_t value = 0;
    EXPECT_TRUE(scan.readUnsigned(9, value)) << scan.problem;
    EXPECT_EQ(value, 7u);
    EXPECT_TRUE(scan.atEnd());
  }
}

TEST(JsonScanner, TheFirstProblemIsTheOneKept) {
  const std::string json = R"("\x" 01)";
  ProfileText text(sourceOf(json, false), json.size());
  ASSERT_TRUE(text.start());
  JsonScanner scan(text);
  std::string value;
  EXPECT_FALSE(scan.readText(value, false));
  const std::string first = scan.problem;
  EXPECT_FALSE(scan.bad("later"));
  EXPECT_EQ(scan.problem, first);
  // A table's problems name its module.
  JsonScanner inTable(text);
  inTable.context = "k32.dll";
  EXPECT_FALSE(inTable.bad("functions out of order"));
  EXPECT_EQ(inTable.problem, "exports of k32.dll: functions out of order");
}

}  // namespace
