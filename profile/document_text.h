// The text of a profile's document as a reader takes it: plain, a gzip
// stream, or deflate data from a point an index names, inflated a piece at a
// time within a limit on what a file may inflate to.
#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

// A gzip stream may inflate to at most this many times the file's size: a
// real profile inflates about tenfold.
inline constexpr uint64_t kMaxInflation = 64;
inline constexpr size_t kProfileChunk = 16 * 1024;

// The raw bytes of a profile, from a file or from memory, read from an offset.
using RawSource = std::function<bool(uint64_t offset, uint8_t* into, size_t capacity, size_t& got)>;

// Where a ProfileText begins: at the file's start, taking a gzip stream by
// its first bytes, or at a point of the deflate data of a gzip profile.
struct TextStart {
  uint64_t offset = 0;
  bool rawDeflate = false;
  uint64_t textOffset = 0;  // where the text read from there lies in the whole
  // The start of tavrenik's own stream: its stored blocks are taken as they
  // stand, and inflating begins afresh at the first block of another kind.
  bool storedFirst = false;
  // Text already taken from the same file by earlier readings: the limits
  // on what a file may inflate to hold for all of them together, wherever
  // an index says their text lies.
  uint64_t alreadyTaken = 0;
};

// The document's text, inflated on demand when the bytes are a gzip stream.
// (A buffer of its own rather than a std::streambuf: a stream buffer sets up
// the C++ locales, which costs a run more than reading its modules.)
class ProfileText {
 public:
  ProfileText(RawSource source, uint64_t rawSize, TextStart start = {})
      : source_(std::move(source)), limit_(rawSize * kMaxInflation), position_(start.offset),
        rawDeflate_(start.rawDeflate), storedFirst_(start.storedFirst), delivered_(start.textOffset),
        taken_(start.alreadyTaken) {}
  static constexpr int kEnd = std::char_traits<char>::eof();

  ~ProfileText();
  ProfileText(const ProfileText&) = delete;
  ProfileText& operator=(const ProfileText&) = delete;

  // Reads the first bytes and tells a gzip stream by them.
  bool start();

  // The text at hand, for a reader that takes a run of it at once.
  // The next character, or kEnd; taken, or only looked at.
  int sbumpc() {
    if (next_ == end_ && underflow() == kEnd) return kEnd;
    return static_cast<unsigned char>(*next_++);
  }
  int sgetc() { return next_ != end_ ? static_cast<unsigned char>(*next_) : underflow(); }

  const char* current() const { return next_; }
  const char* end() const { return end_; }
  void advance(size_t count) { next_ += count; }

  const std::string& problem() const { return problem_; }
  uint64_t delivered() const { return delivered_; }  // where the text stands, for messages
  uint64_t taken() const { return taken_; }          // what the limits count
  uint64_t limit() const { return limit_; }

  // Reads a gzip stream to its end, within the limit on its size, so that a
  // stream damaged past where the reading failed is named as such.
  void drain();

 private:
  // Makes the text at hand the next piece, and gives its first character.
  int underflow();

  bool fill();
  // At least `count` bytes unread in raw_, those left moved to its front.
  bool haveRaw(size_t count);
  void hold(char* at, size_t count) {
    next_ = at;
    end_ = at + count;
  }
  int truncated();
  // After a member's deflate data (its trailer first, when it was read
  // without gzip's wrapper): another member, read as gzip's own tools read
  // a file of several, or the end.
  bool startNextMember(size_t from, bool trailerFirst);
  // Bytes after a member that do not begin another: zlib has taken no
  // more than the two that would be gzip's magic number.
  bool notAMember() const { return laterMember_ && z_.total_in <= 2; }
  bool startInflating(size_t from, int windowBits);
  bool fail(const std::string& problem);

  const char* next_ = nullptr;  // the text at hand
  const char* end_ = nullptr;
  RawSource source_;
  uint64_t limit_;
  uint64_t position_;
  bool rawDeflate_;
  bool storedFirst_;
  uint32_t storedLeft_ = 0;  // of the stored block at hand
  bool storedFinal_ = false;
  size_t rawAt_ = 0;  // the first byte of raw_ not yet taken, while stored blocks are
  std::array<uint8_t, kProfileChunk> raw_;  // (left unset: only what was read is read)
  size_t rawLength_ = 0;
  std::array<char, kProfileChunk> text_;
  bool gzip_ = false;
  bool rawNow_ = false;  // the member at hand is inflated without gzip's wrapper
  bool laterMember_ = false;
  bool lastMember_ = false;  // the file ends after the member at hand
  bool ended_ = false;
  z_stream z_{};
  uint64_t delivered_;
  uint64_t taken_;
  std::string problem_;
};

