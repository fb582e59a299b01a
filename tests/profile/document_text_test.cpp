// The text of a profile's document: tavrenik's own stream read from a point
// (stored blocks as they stand, then inflated), and the limit on what a file
// may inflate to.
#include "profile/document_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/profile/documents.h"

namespace {

using namespace profile_documents;

RawSource sourceOf(const std::string& bytes) {
  return [&bytes](uint64_t offset, uint8_t* into, size_t capacity, size_t& got) {
    got = offset < bytes.size() ? std::min(capacity, bytes.size() - static_cast<size_t>(offset)) : 0;
    std::memcpy(into, bytes.data() + offset, got);
    return true;
  };
}

// The whole text, or empty with `problem` set.
std::string readAll(const std::string& bytes, TextStart start, std::string& problem) {
  ProfileText text(sourceOf(bytes), bytes.size(), start);
  std::string out;
  if (text.start()) {
    for (int c = text.sbumpc(); c != ProfileText::kEnd; c = text.sbumpc()) out += static_cast<char>(c);
  }
  problem = text.problem();
  return problem.empty() ? out : std::string();
}

// A stored block (RFC 1951, 3.2.4).
std::string stored(const std::string& text, bool final) {
  std::string block(1, final ? '\x01' : '\x00');
  const auto length = static_cast<uint16_t>(text.size());
  for (const uint16_t half : {length, static_cast<uint16_t>(~length)}) {
    block += static_cast<char>(half & 0xFF);
    block += static_cast<char>(half >> 8);
  }
  return block + text;
}

const std::string kTrailer(8, '\0');  // not checked when read from a point
constexpr TextStart kOwnStream{0, true, 0, true};

TEST(DocumentText, StoredBlocksThenInflated) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;     // when it reads
    const char* problem;  // else what is named
  };
  std::string badLength = stored("abc", false);
  badLength[3] ^= 1;
  const Case cases[] = {
      {"stored blocks to the last", stored("head ", false) + stored("modules", true) + kTrailer, "head modules",
       nullptr},
      {"stored, then compressed", stored("head ", false) + deflated("exports") + kTrailer, "head exports", nullptr},
      {"an empty stored block", stored("", false) + stored("x", true) + kTrailer, "x", nullptr},
      {"a length not matching its complement", badLength + kTrailer, "", "corrupt gzip stream"},
      {"a block cut short", stored("head", true).substr(0, 5), "", "truncated gzip stream"},
      {"a header cut short", stored("head", false).substr(0, 3), "", "truncated gzip stream"},
      {"no trailer", stored("head", true), "", "truncated gzip stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string problem;
    const std::string text = readAll(c.bytes, kOwnStream, problem);
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_EQ(problem, c.problem);
    }
  }
}

TEST(DocumentText, FromAPointOfTheDeflateData) {
  // Read from the start of the second entry: raw deflate from there.
  const std::string first = stored("head ", false);
  const std::string bytes = first + deflated("the table") + kTrailer;
  std::string problem;
  EXPECT_EQ(readAll(bytes, TextStart{first.size(), true, 5, false}, problem), "the table");
  EXPECT_EQ(problem, "");
}

TEST(DocumentText, InflatingStopsAtItsLimit) {
  std::string problem;
  // Plain text and a gzip stream within the limit read whole.
  EXPECT_EQ(readAll("{\"a\":1}", TextStart{}, problem), "{\"a\":1}");
  const std::string text(10000, 'x');
  const std::string gzip = deflated(text, 0, 16 + MAX_WBITS);  // stored: no larger inflated
  EXPECT_EQ(readAll(gzip, TextStart{}, problem), text);
  EXPECT_EQ(problem, "");
  // A stream that inflates to more than 64 times the file is cut there.
  const std::string bomb = deflated(std::string(1 << 20, ' '), 9, 16 + MAX_WBITS);
  ASSERT_LT(bomb.size() * kMaxInflation, size_t{1} << 20);
  readAll(bomb, TextStart{}, problem);
  EXPECT_EQ(problem, "gzip stream inflates to more than 64 times the file's size");
  // The limit counts what earlier readings of the file took.
  TextStart late;
  late.alreadyTaken = gzip.size() * kMaxInflation - 100;
  readAll(gzip, late, problem);
  EXPECT_EQ(problem, "gzip stream inflates to more than 64 times the file's size");
  // What inflating passes over counts too: empty blocks give no text, and a
  // table read from each point of an index could pass over the whole file.
  std::string empty;
  for (int i = 0; i < 2000; ++i) empty += stored("", false);
  const std::string padded = empty + deflated("null") + kTrailer;
  TextStart fromEntry{0, true, 0, false};
  fromEntry.alreadyTaken = padded.size() * kMaxInflation - 1000;
  readAll(padded, fromEntry, problem);
  EXPECT_EQ(problem, "gzip stream inflates to more than 64 times the file's size");
}

}  // namespace
