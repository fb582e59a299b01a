/*
 * Reads a profile's bytes through a RawSource a chunk at a time into raw_ and passes text to
 * readers as a window from next_ to end_. start must come first, because it chooses the mode.
 * After that, underflow refills the window in one of three modes. Stored blocks are handed on from
 * raw_ as they lie. Plain text is handed on a chunk at a time. Gzip or raw deflate data is
 * inflated through zlib into text_, with further gzip members read in turn. The first error is
 * kept in problem_ and ends all reading. taken_ is checked against limit_ after each inflate call.
 */
#include "profile/document_text.h"

#include <algorithm>
#include <cstring>

ProfileText::~ProfileText() {
  // gzip_ is set only after inflateInit2 succeeds, so only a stream that was started is freed.
  if (gzip_) inflateEnd(&z_);
}

bool ProfileText::start() {
  if (!fill()) return false;
  if (storedFirst_) return true;
  // Bytes 1F 8B are gzip's magic number. 16 + MAX_WBITS makes zlib read gzip's wrapper, and a
  // negative value makes it read bare deflate data.
  if (rawDeflate_ || (rawLength_ >= 2 && raw_[0] == 0x1F && raw_[1] == 0x8B)) {
    if (!startInflating(0, rawDeflate_ ? -MAX_WBITS : 16 + MAX_WBITS)) return false;
  } else {
    hold(reinterpret_cast<char*>(raw_.data()), rawLength_);
    delivered_ = rawLength_;
    taken_ = rawLength_;
  }
  return true;
}

void ProfileText::drain() {
  while (gzip_ && problem_.empty() && underflow() != kEnd) next_ = end_;
}

int ProfileText::underflow() {
  if (!problem_.empty()) return kEnd;
  if (storedFirst_ && !gzip_) {
    // Stored blocks (RFC 1951, 3.2.4): a byte-aligned header, LEN and
    // its complement, then LEN bytes of text, handed on where they lie.
    for (;;) {
      if (storedLeft_ > 0) {
        if (!haveRaw(1)) return truncated();
        const size_t count = std::min<size_t>(storedLeft_, rawLength_ - rawAt_);
        char* const at = reinterpret_cast<char*>(raw_.data() + rawAt_);
        rawAt_ += count;
        storedLeft_ -= static_cast<uint32_t>(count);
        delivered_ += count;
        taken_ += count;
        hold(at, count);
        return static_cast<unsigned char>(at[0]);
      }
      if (storedFinal_) {
        // This member was read without gzip's wrapper, so its 8-byte trailer comes before any next
        // member.
        if (lastMember_ || !startNextMember(rawAt_, true)) return kEnd;
        break;
      }
      if (!haveRaw(1)) return truncated();
      const uint8_t header = raw_[rawAt_];
      // The header byte holds BFINAL in bit 0 and the block type in bits 1 and 2. Any type other
      // than stored is passed to zlib from this byte.
      if ((header & 6) != 0) {
        if (!startInflating(rawAt_, -MAX_WBITS)) return kEnd;
        break;
      }
      if (!haveRaw(5)) return truncated();
      const uint32_t length = raw_[rawAt_ + 1] | uint32_t{raw_[rawAt_ + 2]} << 8;
      const uint32_t complement = raw_[rawAt_ + 3] | uint32_t{raw_[rawAt_ + 4]} << 8;
      // LEN 0x0100 must come with the complement 0xFEFF: their XOR is 0xFFFF.
      if ((length ^ complement) != 0xFFFF) {
        fail("corrupt gzip stream");
        return kEnd;
      }
      storedFinal_ = (header & 1) != 0;
      storedLeft_ = length;
      rawAt_ += 5;
    }
  }
  if (!gzip_) {
    // A read of zero bytes is the end of a plain document.
    if (!fill() || rawLength_ == 0) return kEnd;
    hold(reinterpret_cast<char*>(raw_.data()), rawLength_);
    delivered_ += rawLength_;
    taken_ += rawLength_;
    return raw_[0];
  }
  for (;;) {
    if (ended_) {
      // rawNow_ says whether the member just ended still has its trailer ahead.
      if (lastMember_ || !startNextMember(static_cast<size_t>(z_.next_in - raw_.data()), rawNow_)) return kEnd;
      continue;
    }
    if (z_.avail_in == 0) {
      if (!fill()) return kEnd;
      // The input ran out before zlib reported the stream's end.
      if (rawLength_ == 0) {
        fail(notAMember() ? "corrupt gzip stream: data after its end" : "truncated gzip stream");
        return kEnd;
      }
      z_.next_in = raw_.data();
      z_.avail_in = static_cast<uInt>(rawLength_);
    }
    z_.next_out = reinterpret_cast<Bytef*>(text_.data());
    z_.avail_out = static_cast<uInt>(text_.size());
    // From a point of tavrenik's own stream, a block at a time: the head
    // and modules are blocks of their own, so a run that reads only them
    // inflates nothing of what follows.
    const uInt offered = z_.avail_in;
    // With Z_BLOCK, zlib also returns at each block boundary of raw deflate data.
    const int status = inflate(&z_, rawDeflate_ ? Z_BLOCK : Z_NO_FLUSH);
    if (status == Z_STREAM_END) ended_ = true;
    else if (status != Z_OK && status != Z_BUF_ERROR) {
      fail(notAMember() ? "corrupt gzip stream: data after its end" : "corrupt gzip stream");
      return kEnd;
    }
    const size_t produced = text_.size() - z_.avail_out;
    delivered_ += produced;
    // What inflating passes over counts as well as what it gives: empty
    // blocks give nothing, and every table read from a point of the index
    // could otherwise pass over the rest of the file.
    taken_ += produced + (offered - z_.avail_in);
    // A 100 000-byte file may take up to 6 400 000 bytes, counted together with any earlier
    // readings.
    if (taken_ > limit_) {
      fail("gzip stream inflates to more than " + std::to_string(kMaxInflation) + " times the file's size");
      return kEnd;
    }
    // A call that produced no text (an empty block, say) loops again rather than ending the text.
    if (produced > 0) {
      hold(text_.data(), produced);
      return static_cast<unsigned char>(text_[0]);
    }
  }
}

bool ProfileText::fill() {
  size_t got = 0;
  if (!source_(position_, raw_.data(), raw_.size(), got)) return fail("cannot read the file");
  position_ += got;
  rawLength_ = got;
  rawAt_ = 0;
  return true;
}

bool ProfileText::haveRaw(size_t count) {
  if (rawLength_ - rawAt_ >= count) return true;
  const size_t left = rawLength_ - rawAt_;
  // The unread bytes and their destination can overlap, hence memmove.
  std::memmove(raw_.data(), raw_.data() + rawAt_, left);
  size_t got = 0;
  if (!source_(position_, raw_.data() + left, raw_.size() - left, got)) return fail("cannot read the file");
  position_ += got;
  rawLength_ = left + got;
  rawAt_ = 0;
  return rawLength_ >= count;
}

int ProfileText::truncated() {
  fail("truncated gzip stream");
  return kEnd;
}

bool ProfileText::startNextMember(size_t from, bool trailerFirst) {
  rawAt_ = from;
  if (trailerFirst) {
    // The trailer's eight bytes are passed over, not checked.
    if (!haveRaw(8)) return problem_.empty() ? fail("truncated gzip stream") : false;
    rawAt_ += 8;
  }
  // With no byte left the file is at its end, or a failed read has already set problem_.
  if (!haveRaw(1)) {  // the end, or a read error named
    lastMember_ = true;
    return false;
  }
  ended_ = false;
  laterMember_ = true;
  // gzip_ is still false only when the member before was made of stored blocks alone, so zlib has
  // no stream yet to reset.
  if (!gzip_) return startInflating(rawAt_, 16 + MAX_WBITS);
  if (inflateReset2(&z_, 16 + MAX_WBITS) != Z_OK) return fail("cannot start inflating");
  rawNow_ = false;
  z_.next_in = raw_.data() + rawAt_;
  z_.avail_in = static_cast<uInt>(rawLength_ - rawAt_);
  return true;
}

bool ProfileText::startInflating(size_t from, int windowBits) {
  if (inflateInit2(&z_, windowBits) != Z_OK) return fail("cannot start inflating");
  gzip_ = true;
  // A negative windowBits means bare deflate data, read without gzip's wrapper.
  rawNow_ = windowBits < 0;
  z_.next_in = raw_.data() + from;
  z_.avail_in = static_cast<uInt>(rawLength_ - from);
  return true;
}

bool ProfileText::fail(const std::string& problem) {
  // Later failures keep the first message, which names the cause.
  if (problem_.empty()) problem_ = problem;
  return false;
}
