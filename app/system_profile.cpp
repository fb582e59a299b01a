#include "app/system_profile.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "image/import_names.h"
#include "locate/device_names.h"
#include "pe/ascii_fold.h"
#include "report/report_lines.h"
#include "platform/file_system.h"
#include "platform/profile_io.h"
#include "report/utf8_text.h"

namespace {

// What reading a profile has taken of its limits, over every reading of
// one file: the address-table slots made and the bytes held in memory.
struct ReadBudget {
  uint64_t slotsUsed = 0;
  uint64_t held = 0;
  uint64_t heldLimit = 0;
};

}  // namespace

// The bytes a profile's tables are read from on demand, and what reading
// them has found.
struct ProfileSource {
  platform::ReadableFile file;  // when read from a file
  std::vector<uint8_t> bytes;   // else a copy of the bytes
  uint64_t size = 0;
  uint64_t dataStart = 0;  // of the deflate data
  std::vector<uint64_t> entriesAt;  // per module: the entry's compressed offset
  std::vector<uint64_t> textAt;     // and its text offset
  ReadBudget budget;
  uint64_t taken = 0;  // text inflated for the tables read so far
  std::string problem;
};

namespace {

using Json = nlohmann::json;

// A gzip stream may inflate to at most this many times the file's size: a
// real profile inflates about tenfold.
constexpr uint64_t kMaxInflation = 64;
// Address-table slots a profile may have the reader make: a fixed multiple
// of the text read, besides one whole table.
constexpr uint64_t kSlotsPerByte = 4;
constexpr uint64_t kMaxTableSlots = 0x10000;
// What a profile's contents may hold in memory: a fixed multiple of the
// file's size, besides a floor (a real profile holds less than its text).
constexpr uint64_t kHeldPerByte = 2;
constexpr uint64_t kHeldFloor = uint64_t{16} << 20;
constexpr size_t kChunk = 16 * 1024;
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxVersionLength = 32;
constexpr size_t kMaxKeyLength = 16;
// A UTF-16 unit takes at most three bytes of UTF-8.
constexpr size_t kUtf8PerUnit = 3;

// The raw bytes of a profile, from a file or from memory, read from an offset.
using RawSource = std::function<bool(uint64_t offset, uint8_t* into, size_t capacity, size_t& got)>;

// Where a module's entry of "exports" begins: in the deflate data of a gzip
// profile, at a point where inflating can start afresh, and in the text.
struct ExportsEntryAt {
  uint64_t compressed = 0;  // from the start of the deflate data
  uint64_t text = 0;
};

// What a gzip profile's header holds besides the stream: where its deflate
// data begins and, when the writer left one, the index of the entries of
// "exports", so that a run reads only the tables it asks for.
struct GzipLayout {
  uint64_t dataStart = 0;
  bool written = false;  // by tavrenik: the header holds the index's subfield
  uint64_t modules = 0;  // as many as the index says
  bool countTooLarge = false;  // more than its bytes or a profile can hold
  bool indexed = false;  // the index was asked for, and read
  std::vector<ExportsEntryAt> entries;
};

// The gzip header's extra subfield that holds the index: "TV", then a format
// byte, the number of entries and, for each, how far its compressed and its
// text offset lie past the previous entry's, all as LEB128 numbers.
constexpr uint8_t kIndexId1 = 'T';
constexpr uint8_t kIndexId2 = 'V';
constexpr uint8_t kIndexFormat = 1;
constexpr size_t kMaxExtraLength = 0xFFFF;

bool readLeb128(const uint8_t*& at, const uint8_t* end, uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; at < end && shift < 64; shift += 7) {
    const uint8_t byte = *at++;
    value |= uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

void appendLeb128(std::string& out, uint64_t value) {
  do {
    const auto low = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
    out += static_cast<char>(value != 0 ? low | 0x80 : low);
  } while (value != 0);
}

// The index from the subfield's bytes; false when they are not one. Each entry
// lies past the one before it, inside the file.
bool parseIndex(const uint8_t* at, const uint8_t* end, uint64_t compressedSize, std::vector<ExportsEntryAt>& entries) {
  uint64_t count = 0;
  if (at == end || *at++ != kIndexFormat || !readLeb128(at, end, count) ||
      count > static_cast<uint64_t>(end - at) / 2)
    return false;
  entries.reserve(static_cast<size_t>(count));
  ExportsEntryAt last;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t compressed = 0, text = 0;
    if (!readLeb128(at, end, compressed) || !readLeb128(at, end, text)) return false;
    if (i > 0 && (compressed == 0 || text == 0)) return false;
    if (compressed > compressedSize - last.compressed || text > UINT64_MAX / 2 - last.text) return false;
    last = {last.compressed + compressed, last.text + text};
    entries.push_back(last);
  }
  return at == end;
}

// Reads a gzip header (RFC 1952) from `head`, the file's first bytes: where
// the deflate data begins and the index, if any. False when the header does
// not lie whole in `head`; a damaged header is then inflate's to name.
bool readGzipLayout(const std::vector<uint8_t>& head, uint64_t fileSize, bool withIndex, GzipLayout& layout) {
  constexpr uint8_t kExtra = 4, kName = 8, kComment = 16, kHeaderCrc = 2;
  if (head.size() < 10 || head[0] != 0x1F || head[1] != 0x8B || head[2] != 8) return false;
  const uint8_t flags = head[3];
  size_t at = 10;
  const uint8_t* extra = nullptr;
  size_t extraLength = 0;
  if (flags & kExtra) {
    if (head.size() - at < 2) return false;
    extraLength = head[at] | size_t{head[at + 1]} << 8;
    at += 2;
    if (head.size() - at < extraLength) return false;
    extra = head.data() + at;
    at += extraLength;
  }
  for (const uint8_t text : {kName, kComment}) {
    if ((flags & text) == 0) continue;
    const auto* zero = static_cast<const uint8_t*>(std::memchr(head.data() + at, 0, head.size() - at));
    if (zero == nullptr) return false;
    at = static_cast<size_t>(zero - head.data()) + 1;
  }
  if (flags & kHeaderCrc) at += 2;
  if (at > head.size()) return false;
  layout.dataStart = at;
  // The subfields: two id bytes and a length each.
  for (size_t k = 0; extra != nullptr && extraLength - k >= 4;) {
    const size_t length = extra[k + 2] | size_t{extra[k + 3]} << 8;
    if (extraLength - k - 4 < length) break;
    if (extra[k] == kIndexId1 && extra[k + 1] == kIndexId2 && fileSize >= at) {
      layout.written = true;
      const uint8_t* count = extra + k + 5;
      const uint8_t* const end = extra + k + 4 + length;
      if (length >= 2 && extra[k + 4] == kIndexFormat && readLeb128(count, end, layout.modules)) {
        // Each entry takes two bytes at least: a count its bytes cannot
        // hold is never reserved for.
        layout.countTooLarge = layout.modules > static_cast<uint64_t>(end - count) / 2 ||
                               layout.modules > kMaxProfileModules;
        if (layout.countTooLarge) layout.modules = 0;
      }
      if (!withIndex) break;
      layout.indexed = parseIndex(extra + k + 4, extra + k + 4 + length, fileSize - at, layout.entries);
      if (!layout.indexed) layout.entries.clear();
      break;
    }
    k += 4 + length;
  }
  return true;
}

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

  ~ProfileText() {
    if (gzip_) inflateEnd(&z_);
  }
  ProfileText(const ProfileText&) = delete;
  ProfileText& operator=(const ProfileText&) = delete;

  // Reads the first bytes and tells a gzip stream by them.
  bool start() {
    if (!fill()) return false;
    if (storedFirst_) return true;
    if (rawDeflate_ || (rawLength_ >= 2 && raw_[0] == 0x1F && raw_[1] == 0x8B)) {
      if (!startInflating(0, rawDeflate_ ? -MAX_WBITS : 16 + MAX_WBITS)) return false;
    } else {
      hold(reinterpret_cast<char*>(raw_.data()), rawLength_);
      delivered_ = rawLength_;
      taken_ = rawLength_;
    }
    return true;
  }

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
  void drain() {
    while (gzip_ && problem_.empty() && underflow() != kEnd) next_ = end_;
  }

 private:
  // Makes the text at hand the next piece, and gives its first character.
  int underflow() {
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
          if (lastMember_ || !startNextMember(rawAt_, true)) return kEnd;
          break;
        }
        if (!haveRaw(1)) return truncated();
        const uint8_t header = raw_[rawAt_];
        if ((header & 6) != 0) {
          if (!startInflating(rawAt_, -MAX_WBITS)) return kEnd;
          break;
        }
        if (!haveRaw(5)) return truncated();
        const uint32_t length = raw_[rawAt_ + 1] | uint32_t{raw_[rawAt_ + 2]} << 8;
        const uint32_t complement = raw_[rawAt_ + 3] | uint32_t{raw_[rawAt_ + 4]} << 8;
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
      if (!fill() || rawLength_ == 0) return kEnd;
      hold(reinterpret_cast<char*>(raw_.data()), rawLength_);
      delivered_ += rawLength_;
      taken_ += rawLength_;
      return raw_[0];
    }
    for (;;) {
      if (ended_) {
        if (lastMember_ || !startNextMember(static_cast<size_t>(z_.next_in - raw_.data()), rawNow_)) return kEnd;
        continue;
      }
      if (z_.avail_in == 0) {
        if (!fill()) return kEnd;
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
      const int status = inflate(&z_, rawDeflate_ ? Z_BLOCK : Z_NO_FLUSH);
      if (status == Z_STREAM_END) ended_ = true;
      else if (status != Z_OK && status != Z_BUF_ERROR) {
        fail(notAMember() ? "corrupt gzip stream: data after its end" : "corrupt gzip stream");
        return kEnd;
      }
      const size_t produced = text_.size() - z_.avail_out;
      delivered_ += produced;
      taken_ += produced;
      if (taken_ > limit_) {
        fail("gzip stream inflates to more than " + std::to_string(kMaxInflation) + " times the file's size");
        return kEnd;
      }
      if (produced > 0) {
        hold(text_.data(), produced);
        return static_cast<unsigned char>(text_[0]);
      }
    }
  }

  bool fill() {
    size_t got = 0;
    if (!source_(position_, raw_.data(), raw_.size(), got)) return fail("cannot read the file");
    position_ += got;
    rawLength_ = got;
    rawAt_ = 0;
    return true;
  }
  // At least `count` bytes unread in raw_, those left moved to its front.
  bool haveRaw(size_t count) {
    if (rawLength_ - rawAt_ >= count) return true;
    const size_t left = rawLength_ - rawAt_;
    std::memmove(raw_.data(), raw_.data() + rawAt_, left);
    size_t got = 0;
    if (!source_(position_, raw_.data() + left, raw_.size() - left, got)) return fail("cannot read the file");
    position_ += got;
    rawLength_ = left + got;
    rawAt_ = 0;
    return rawLength_ >= count;
  }
  void hold(char* at, size_t count) {
    next_ = at;
    end_ = at + count;
  }
  int truncated() {
    fail("truncated gzip stream");
    return kEnd;
  }
  // After a member's deflate data (its trailer first, when it was read
  // without gzip's wrapper): another member, read as gzip's own tools read
  // a file of several, or the end.
  bool startNextMember(size_t from, bool trailerFirst) {
    rawAt_ = from;
    if (trailerFirst) {
      if (!haveRaw(8)) return problem_.empty() ? fail("truncated gzip stream") : false;
      rawAt_ += 8;
    }
    if (!haveRaw(1)) {  // the end, or a read error named
      lastMember_ = true;
      return false;
    }
    ended_ = false;
    laterMember_ = true;
    if (!gzip_) return startInflating(rawAt_, 16 + MAX_WBITS);
    if (inflateReset2(&z_, 16 + MAX_WBITS) != Z_OK) return fail("cannot start inflating");
    rawNow_ = false;
    z_.next_in = raw_.data() + rawAt_;
    z_.avail_in = static_cast<uInt>(rawLength_ - rawAt_);
    return true;
  }
  // Bytes after a member that do not begin another: zlib has taken no
  // more than the two that would be gzip's magic number.
  bool notAMember() const { return laterMember_ && z_.total_in <= 2; }
  bool startInflating(size_t from, int windowBits) {
    if (inflateInit2(&z_, windowBits) != Z_OK) return fail("cannot start inflating");
    gzip_ = true;
    rawNow_ = windowBits < 0;
    z_.next_in = raw_.data() + from;
    z_.avail_in = static_cast<uInt>(rawLength_ - from);
    return true;
  }
  bool fail(const std::string& problem) {
    if (problem_.empty()) problem_ = problem;
    return false;
  }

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
  std::array<uint8_t, kChunk> raw_;  // (left unset: only what was read is read)
  size_t rawLength_ = 0;
  std::array<char, kChunk> text_;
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

// Text that holds bytes, not characters (export names, forwarders): each
// byte is the code point of that value, so that any byte survives as JSON.
std::string bytesAsText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::vector<uint8_t>& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t a = bytes[i];
    const uint32_t b = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    const uint32_t c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
    const uint32_t group = (a << 16) | (b << 8) | c;
    text += kBase64[(group >> 18) & 63];
    text += kBase64[(group >> 12) & 63];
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
      const char* at = c == '\0' ? nullptr : std::strchr(kBase64, c);
      uint32_t value = 0;
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        ++padding;
      } else if (at != nullptr && padding == 0) {
        value = static_cast<uint32_t>(at - kBase64);
      } else {
        return false;
      }
      group = (group << 6) | value;
    }
    bytes.push_back(static_cast<uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<uint8_t>(group));
  }
  return true;
}

// (compareFolded, inlined where a profile is read.)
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

// The bytes of a module name as tavrenik writes one: printable ASCII that
// JSON writes as it stands, and no separator.
constexpr std::array<bool, 256> kPlainNameByte = [] {
  std::array<bool, 256> plain{};
  for (unsigned byte = 0x20; byte < 0x7F; ++byte) plain[byte] = byte != '"' && byte != '\\' && byte != '/' && byte != ':';
  return plain;
}();

// A module's name must be a file name of the folder and nothing else.
// `printable`: the name is known to hold printable ASCII alone, and no
// separator.
const char* nameProblem(std::string_view name, bool printable = false) {
  size_t characters = printable ? name.size() : 0;  // UTF-16 units
  for (size_t i = 0; !printable && i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if ((c & 0xC0) != 0x80) characters += c >= 0xF0 ? 2 : 1;
    if (c < 0x20 || c == 0x7F) return "a module name holding a control character";
    if (c == '\\' || c == '/' || c == ':') return "a module name holding a path separator";
  }
  if (characters == 0 || characters > kMaxNameLength) return "a module name that is empty or too long";
  if (name == "." || name == "..") return "a module name naming a folder";
  // Only a name beginning as a device's does ("CO", "PR", "AU", "NU", "LP"),
  // with no more than "CONOUT$" before its extension, may name one.
  const char first = static_cast<char>(name[0] | 0x20);
  const char second = name.size() > 1 ? static_cast<char>(name[1] | 0x20) : '\0';
  const bool deviceLike = (first == 'c' && second == 'o') || (first == 'p' && second == 'r') ||
                          (first == 'a' && second == 'u') || (first == 'n' && second == 'u') ||
                          (first == 'l' && second == 'p');
  if (!deviceLike) return nullptr;
  size_t stem = name.find('.');
  if (stem == std::string_view::npos) stem = name.size();
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  if (stem <= 7 && isReservedDeviceName(utf8ToWide(std::string(name)))) return "a module name naming a device";
  return nullptr;
}

std::string shownName(std::string_view name) { return toUtf8(shownText(utf8ToWide(std::string(name)))); }

// Adds a module's entry and its texts after the others; false when the
// texts no longer fit (4 GiB of them).
inline bool appendModule(SystemProfile& profile, std::string_view name, uint16_t machine, std::string_view version) {
  if (name.size() > UINT16_MAX || version.size() > UINT16_MAX ||
      profile.text.size() + name.size() + version.size() > UINT32_MAX)
    return false;
  ProfileModule& module = profile.modules.emplace_back();
  module.nameAt = static_cast<uint32_t>(profile.text.size());
  module.nameSize = static_cast<uint16_t>(name.size());
  module.machine = machine;
  profile.text.append(name);
  module.versionAt = static_cast<uint32_t>(profile.text.size());
  module.versionSize = static_cast<uint16_t>(version.size());
  if (!version.empty()) profile.text.append(version);
  return true;
}

// What follows the key "modules": the modules, the API-set schema and the
// exports, read straight into the profile (a DOM of them would cost many
// times the text), as far as the run asks.
class BodyReader {
 public:
  // `index`: where each module's table lies, read on demand; null: none.
  BodyReader(ProfileText& text, ProfileParts parts, SystemProfile& profile, ReadBudget& budget,
             const std::vector<ExportsEntryAt>* index = nullptr)
      : text_(text), parts_(parts), profile_(profile), budget_(budget), index_(index) {}

  bool read(std::string& problem) {
    const bool ok = readAll() && text_.problem().empty();
    if (!ok) {
      text_.drain();
      problem = !text_.problem().empty() ? text_.problem() : problem_;
    }
    return ok;
  }

  // One entry of "exports", for the module `name`, from where the text stands.
  bool readEntry(std::string_view name, std::shared_ptr<const pe::ExportTable>& table, std::string& problem) {
    if (readTable(name, table) && text_.problem().empty()) return true;
    problem = !text_.problem().empty() ? text_.problem() : problem_;
    return false;
  }

 private:
  bool readAll() {
    if (!readHead() || !readModules()) return false;
    if (parts_.exports && index_ != nullptr) {
      // The tables are read when asked for: what follows them goes unread.
      if (index_->size() != profile_.modules.size())
        return fail("not a tavrenik profile: its index does not match \"modules\"");
      if (!parts_.apiSetSchema) return true;
      return take(',') && takeKey("apiSetSchema") && readSchema();
    }
    if (!parts_.apiSetSchema && !parts_.exports) return true;
    if (!take(',') || !takeKey("apiSetSchema") || !readSchema()) return false;
    if (!parts_.exports) return true;
    if (!take(',') || !takeKey("exports") || !readExports()) return false;
    if (!take('}')) return false;
    skipSpace();
    if (text_.sgetc() != std::char_traits<char>::eof()) return fail("not a tavrenik profile: text after its end");
    return true;
  }

  // The head, from the document's start to the key "modules" and its colon, read
  // straight into the profile: each text and list within the bounds of what
  // a real Windows has, so that nothing of it is held but what it keeps.
  bool readHead() {
    skipSpace();
    std::string key;
    if (!takeIf('{') || !peekIs('"')) return fail("not a tavrenik profile");
    if (!readText(key, false)) return false;
    if (key != "schema") return fail("not a tavrenik profile");
    if (!take(':')) return false;
    skipSpace();
    uint64_t schema = 0;
    if (static_cast<unsigned>(text_.sgetc() - '0') >= 10) return fail("not a tavrenik profile: no schema number");
    if (!readUnsigned(0xFFFFFFFF, schema)) return false;
    if (schema > kProfileSchema) {
      return fail("a profile of schema " + std::to_string(schema) + "; this tavrenik reads schema " +
                  std::to_string(kProfileSchema));
    }
    if (schema != kProfileSchema) return fail("not a tavrenik profile: no schema number");
    std::string folder, separator;
    if (!headKey("tool") || !headText("tool", kMaxProfileHeadText, profile_.tool) || !headKey("captured") ||
        !headText("captured", kMaxProfileHeadText, profile_.captured) || !headKey("folder") ||
        !headText("folder", kMaxProfileFolder, folder) || !headKey("separator") ||
        !headText("separator", 1, separator))
      return false;
    profile_.folder = utf8ToWide(folder);
    if (profile_.folder.empty() || platform::utf16Length(profile_.folder) > kMaxProfileFolder)
      return fail("a captured folder that is empty or too long");
    if (separator != "/" && separator != "\\") return wrongKind();
    profile_.separator = separator == "/" ? L'/' : L'\\';
    if (!headKey("windows")) return false;
    if (!takeWord("null")) {
      std::string windows;
      if (!headText("windows", kMaxProfileWindowsText, windows)) return false;
      profile_.windows = utf8ToWide(windows);
    }
    return headKey("knownDlls") && readKnownDlls() && headKey("modules");
  }

  bool readKnownDlls() {
    if (takeWord("null")) return true;
    if (!problem_.empty()) return false;
    if (!takeIf('[')) return wrongKind();
    std::vector<std::wstring>& names = profile_.knownDlls.emplace();
    if (takeIf(']')) return true;
    std::string name;
    do {
      if (!peekIs('"')) return fail("not a tavrenik profile: a KnownDLLs entry is not text");
      if (names.size() == kMaxKnownDlls)
        return fail("a KnownDLLs list of more than " + std::to_string(kMaxKnownDlls) + " names");
      if (!headText("knownDlls", kMaxKnownDllLength, name)) return false;
      if (name.empty()) return fail("an empty KnownDLLs entry");
      names.push_back(utf8ToWide(name));
    } while (takeIf(','));
    return take(']');
  }

  // The comma and key `key` of the head; a document that ends before it
  // lacks parts.
  bool headKey(const char* key) {
    if (peekIs('}')) return fail("not a tavrenik profile: parts of it are missing");
    return take(',') && takeKey(key);
  }

  // A text of the head of at most `maxUnits` UTF-16 units.
  bool headText(const char* key, size_t maxUnits, std::string& text) {
    if (!problem_.empty()) return false;
    if (!peekIs('"')) return wrongKind();
    const std::string tooLong = std::string("a \"") + key + "\" text longer than " + std::to_string(maxUnits) +
                                " UTF-16 units";
    if (!readText(text, false, maxUnits * kUtf8PerUnit, tooLong.c_str())) return false;
    return platform::utf16Length(utf8ToWide(text)) <= maxUnits || fail(tooLong);
  }

  bool wrongKind() { return fail("not a tavrenik profile: a field of the wrong kind"); }

  bool readModules() {
    if (!take('[')) return false;
    if (takeIf(']')) return true;
    std::vector<ProfileModule>& modules = profile_.modules;
    std::string_view previous;
    std::string name, version;  // an entry in any other form than tavrenik's
    for (;;) {
      // Most entries lie in the text at hand as tavrenik writes them: their
      // texts are taken from there, else read through the general reader.
      std::string_view nameText, versionText;
      uint16_t machine = 0;
      bool more = false;
      const bool written = takeWrittenEntry(nameText, machine, versionText, more);
      if (!written) {
        if (!readEntryAsJson(name, machine, version)) return false;
        nameText = name;
        versionText = version;
      }
      if (const char* problem = nameProblem(nameText, written))
        return fail(std::string(problem) + ": " + shownName(nameText));
      // In order, so that a name is found by halves, and names equal but for
      // A-Z case lie side by side in byte order.
      const int order = modules.empty() ? 1 : compareFoldedNames(nameText, previous);
      if (order == 0 && nameText == previous) return fail("two modules of one name: " + shownName(nameText));
      if (order < 0 || (order == 0 && nameText < previous)) return fail("modules out of order: " + shownName(nameText));
      if (modules.size() == kMaxProfileModules)
        return fail("more than " + std::to_string(kMaxProfileModules) + " modules");
      if (!hold(sizeof(ProfileModule) + nameText.size() + versionText.size()) ||
          !appendModule(profile_, nameText, machine, versionText))
        return fail("too many modules");
      previous = std::string_view(profile_.text).substr(modules.back().nameAt, nameText.size());
      if (!(written && more) && !takeIf(',')) return take(']');
    }
  }

  // An entry of "modules" in any form JSON allows.
  bool readEntryAsJson(std::string& name, uint16_t& machine, std::string& version) {
    uint64_t number = 0;
    version.clear();
    if (!take('[') || !readText(name, false, kMaxNameLength * kUtf8PerUnit, "a module name that is empty or too long") ||
        !take(',') || !readUnsigned(0xFFFF, number) || !take(','))
      return false;
    machine = static_cast<uint16_t>(number);
    if (!takeWord("null")) {
      if (!readText(version, false, kMaxVersionLength, "a module version that is not digits and dots")) return false;
      if (version.size() > kMaxVersionLength || version.find_first_not_of("0123456789.") != std::string::npos)
        return fail("a module version that is not digits and dots: " + shownName(name));
    }
    return take(']');
  }

  // A module entry as tavrenik writes it, `["name",machine,"version"]` or
  // `[...,null]`, and the comma and line end after it when one follows
  // (`more`), with a name of printable ASCII and no separator, when it lies
  // whole in the text at hand: `name` and `version` then lie there. False,
  // with nothing taken, for any other form, which the general reading then
  // reads or names.
  bool takeWrittenEntry(std::string_view& name, uint16_t& machine, std::string_view& version, bool& more) {
    skipSpace();
    const char* at = text_.current();
    const char* const end = text_.end();
    // Each scan stops one byte past the longest its part may be, or at the
    // end of the text at hand, so that none needs a search for its end first.
    const auto stopAfter = [end](const char* from, size_t longest) {
      return static_cast<size_t>(end - from) > longest ? from + longest + 1 : end;
    };
    if (end - at < 2 || at[0] != '[' || at[1] != '"') return false;
    const char* const nameStart = at + 2;
    const char* const nameStop = stopAfter(nameStart, kMaxNameLength);
    at = nameStart;
    while (at != nameStop && kPlainNameByte[static_cast<unsigned char>(*at)]) ++at;
    const char* const nameEnd = at;
    if (end - at < 2 || at[0] != '"' || at[1] != ',') return false;
    at += 2;
    uint32_t number = 0;
    if (end - at >= 6 && std::memcmp(at, "34404,", 6) == 0) {
      number = 0x8664;  // x64, the machine of nearly every entry
      at += 6;
    } else {
      const char* const digits = at;
      const char* const digitsStop = stopAfter(digits, 5);
      while (at != digitsStop && static_cast<unsigned>(*at - '0') < 10)
        number = number * 10 + static_cast<uint32_t>(*at++ - '0');
      if (at == digits || at == digitsStop || (digits[0] == '0' && at - digits > 1) || number > 0xFFFF || *at != ',')
        return false;
      ++at;
    }
    const char* versionStart = at;
    const char* versionEnd = at;
    if (at != end && *at == '"') {
      versionStart = ++at;
      const char* const versionStop = stopAfter(versionStart, kMaxVersionLength);
      while (at != versionStop && (static_cast<unsigned>(*at - '0') < 10 || *at == '.')) ++at;
      versionEnd = at;
      if (at == versionStop || *at != '"') return false;
      ++at;
    } else if (end - at < 4 || std::memcmp(at, "null", 4) != 0) {
      return false;
    } else {
      at += 4;
    }
    if (at == end || *at != ']') return false;
    ++at;
    more = at != end && *at == ',';
    if (more) {
      ++at;
      if (at != end && *at == '\n') ++at;
    }
    name = std::string_view(nameStart, static_cast<size_t>(nameEnd - nameStart));
    version = std::string_view(versionStart, static_cast<size_t>(versionEnd - versionStart));
    machine = static_cast<uint16_t>(number);
    text_.advance(static_cast<size_t>(at - text_.current()));
    return true;
  }

  bool readSchema() {
    if (takeWord("null")) return true;
    uint64_t version = 0;
    std::string text;
    std::vector<uint8_t> section;
    if (!take('{') || !takeKey("version") || !readUnsigned(0xFFFFFFFF, version) || !take(',') ||
        !takeKey("section") || !readText(text, false, left(), kTooMuchToHold) || !hold(text.size() / 4 * 3) ||
        !take('}'))
      return false;
    pe::ApiSetSchema schema;
    if (!fromBase64(text, section) || !pe::readApiSetSchema(std::move(section), schema) || schema.version != version)
      return fail("an API-set schema that cannot be read");
    if (parts_.apiSetSchema) profile_.apiSetSchema = std::move(schema);
    return true;
  }

  bool readExports() {
    if (!take('[')) return false;
    size_t count = 0;
    if (!peekIs(']')) {
      do {
        if (count == profile_.modules.size())
          return fail("not a tavrenik profile: \"exports\" does not match \"modules\"");
        std::shared_ptr<const pe::ExportTable> table;
        if (!readTable(profileName(profile_, profile_.modules[count]), table)) return false;
        if (table) {
          profile_.exports.resize(profile_.modules.size());
          profile_.exports[count] = std::move(table);
        }
        ++count;
      } while (takeIf(','));
    }
    if (count != profile_.modules.size())
      return fail("not a tavrenik profile: \"exports\" does not match \"modules\"");
    return take(']');
  }

  // An entry of "exports", for the module `name`: `table` stays null for null.
  bool readTable(std::string_view name, std::shared_ptr<const pe::ExportTable>& into) {
    if (takeWord("null")) return true;
    module_ = name;
    auto table = std::make_unique<pe::ExportTable>();
    uint64_t base = 0;
    if (!take('{') || !takeKey("ordinalBase") || !readUnsigned(0xFFFFFFFF, base) || !take(',') ||
        !takeKey("functions") || !take('['))
      return false;
    table->ordinalBase = static_cast<uint32_t>(base);
    std::vector<uint32_t> functions;
    std::string bytes;
    if (!peekIs(']')) {
      do {
        uint64_t index = 0;
        const bool written = takeWrittenFunction(index);
        if (!written && (!take('[') || !readUnsigned(kMaxTableSlots - 1, index) || !take(','))) return false;
        if (!functions.empty() && index <= functions.back()) return bad("functions out of order");
        if (!written) {
          if (!takeWord("null")) {
            if (!readText(bytes, true, left(), kTooMuchToHold) || !hold(sizeof(pe::Forwarder) + bytes.size()))
              return false;
            if (!pe::addForwarder(*table, static_cast<uint32_t>(index), bytes)) return bad("forwarders too long");
          }
          if (!take(']')) return false;
        }
        functions.push_back(static_cast<uint32_t>(index));
      } while (takeIf(','));
    }
    const uint64_t slots = functions.empty() ? 0 : uint64_t{functions.back()} + 1;
    budget_.slotsUsed += slots;
    if (budget_.slotsUsed > text_.taken() * kSlotsPerByte + kMaxTableSlots)
      return bad("more table slots than the profile's size allows");
    if (!hold(slots)) return false;
    table->slots.assign(slots, pe::ExportSlot::Empty);
    for (const uint32_t index : functions) table->slots[index] = pe::ExportSlot::Function;
    for (const pe::Forwarder& forwarder : table->forwarders) table->slots[forwarder.index] = pe::ExportSlot::Forwarder;
    if (!take(']') || !take(',') || !takeKey("names") || !take('[')) return false;
    if (!peekIs(']')) {
      do {
        uint64_t index = 0;
        if (!takeWrittenName(bytes, index) &&
            (!take('[') || !readText(bytes, true, left(), kTooMuchToHold) || !take(',') ||
             !readUnsigned(0xFFFF, index) || !take(']')))
          return false;
        if (!hold(sizeof(pe::ExportedName) + bytes.size() + 1)) return false;
        if (bytes.find('\0') != std::string::npos) return bad("a name holding a zero byte");
        if (table->nameText.size() + bytes.size() + 1 > 0xFFFFFFFFu) return bad("names too long");
        table->names.push_back({static_cast<uint32_t>(table->nameText.size()), static_cast<uint16_t>(index)});
        table->nameText += bytes;
        table->nameText += '\0';
      } while (takeIf(','));
    }
    if (!take(']') || !take('}')) return false;
    into = std::move(table);
    module_ = {};
    return true;
  }

  // A whole number of at most `max` as tavrenik writes it, from `at`;
  // false for any other form.
  static bool scanWrittenNumber(const char*& at, const char* end, uint64_t max, uint64_t& value) {
    const char* const digits = at;
    value = 0;
    while (at < end && *at >= '0' && *at <= '9' && at - digits < 10) value = value * 10 + static_cast<uint64_t>(*at++ - '0');
    return at != digits && at < end && (*digits != '0' || at - digits == 1) && value <= max && *at >= ' ' &&
           *at != '.' && *at != 'e' && *at != 'E' && !(*at >= '0' && *at <= '9');
  }

  // `[index,null]`, a function as tavrenik writes one without a forwarder,
  // when it lies whole in the text at hand; false, with nothing taken, for
  // any other form.
  bool takeWrittenFunction(uint64_t& index) {
    const char* at = text_.current();
    const char* const end = text_.end();
    if (at == end || *at != '[' || !scanWrittenNumber(++at, end, kMaxTableSlots - 1, index)) return false;
    if (end - at < 6 || std::memcmp(at, ",null]", 6) != 0) return false;
    text_.advance(static_cast<size_t>(at + 6 - text_.current()));
    return true;
  }

  // `["name",index]` with a name of printable ASCII, as tavrenik writes most
  // names, when it lies whole in the text at hand; false, with nothing taken,
  // for any other form.
  bool takeWrittenName(std::string& name, uint64_t& index) {
    const char* at = text_.current();
    const char* const end = text_.end();
    if (end - at < 2 || at[0] != '[' || at[1] != '"') return false;
    const char* const from = at + 2;
    at = from;
    while (at < end && *at >= 0x20 && *at < 0x7F && *at != '"' && *at != '\\') ++at;
    const char* const to = at;
    if (end - at < 2 || at[0] != '"' || at[1] != ',' || !scanWrittenNumber(at += 2, end, 0xFFFF, index) || *at != ']')
      return false;
    name.assign(from, to);
    text_.advance(static_cast<size_t>(at + 1 - text_.current()));
    return true;
  }

  int next() { return text_.sbumpc(); }

  // A JSON string as UTF-8 text or, with `asBytes`, one whose characters are
  // all below U+0100, each taken as a byte; `tooLong` once it passes
  // `maxBytes`, read no further.
  bool readText(std::string& out, bool asBytes, size_t maxBytes = kMaxKeyLength,
                const char* tooLong = "not a tavrenik profile: a text longer than a profile holds") {
    out.clear();
    if (!take('"')) return false;
    for (;;) {
      if (out.size() > maxBytes) return bad(tooLong);
      // A run of characters that stand for themselves, taken at once.
      const char* const from = text_.current();
      const char* to = from;
      for (const char* end = text_.end(); to < end; ++to) {
        const auto plain = static_cast<unsigned char>(*to);
        if (plain < 0x20 || plain >= 0x80 || plain == '"' || plain == '\\') break;
      }
      if (to != from) {
        const size_t count = std::min(static_cast<size_t>(to - from), maxBytes + 1 - out.size());
        out.append(from, count);
        text_.advance(count);
        if (out.size() > maxBytes) return bad(tooLong);
      }
      int c = next();
      if (c == std::char_traits<char>::eof() || c < 0x20) return invalid();
      if (c == '"') return true;
      uint32_t code = 0;
      if (c == '\\') {
        const int e = next();
        switch (e) {
          case '"': case '\\': case '/': code = static_cast<uint32_t>(e); break;
          case 'b': code = '\b'; break;
          case 'f': code = '\f'; break;
          case 'n': code = '\n'; break;
          case 'r': code = '\r'; break;
          case 't': code = '\t'; break;
          case 'u':
            if (!readHex(code)) return false;
            if (code >= 0xDC00 && code <= 0xDFFF) return invalid();
            if (code >= 0xD800 && code <= 0xDBFF) {
              uint32_t low = 0;
              if (next() != '\\' || next() != 'u' || !readHex(low) || low < 0xDC00 || low > 0xDFFF) return invalid();
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            break;
          default:
            return invalid();
        }
      } else if (c < 0x80) {
        code = static_cast<uint32_t>(c);
      } else if (!readUtf8(c, code)) {
        return invalid();
      }
      if (asBytes) {
        if (code > 0xFF) return bad("a name or forwarder that is not bytes");
        out += static_cast<char>(code);
      } else {
        appendUtf8(out, code);
      }
    }
  }

  bool readHex(uint32_t& code) {
    code = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = next();
      const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (digit < 0) return invalid();
      code = code * 16 + static_cast<uint32_t>(digit);
    }
    return true;
  }

  // The rest of the sequence `lead` begins, in UTF-8's shortest form.
  bool readUtf8(int lead, uint32_t& code) {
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

  static void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool readUnsigned(uint64_t max, uint64_t& value) {
    skipSpace();
    value = 0;
    int c = text_.sgetc();
    if (c < '0' || c > '9') return invalid();
    const bool zero = c == '0';
    size_t digits = 0;
    while (c >= '0' && c <= '9') {
      if (++digits > 10) return bad("a number out of range");
      value = value * 10 + static_cast<uint64_t>(c - '0');
      text_.sbumpc();
      c = text_.sgetc();
    }
    if (zero && digits > 1) return invalid();
    if (c == '.' || c == 'e' || c == 'E') return bad("a number that is not a whole number");
    if (value > max) return bad("a number out of range");
    return true;
  }

  void skipSpace() {
    for (int c = text_.sgetc(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = text_.sgetc()) text_.sbumpc();
  }
  bool peekIs(char expected) {
    skipSpace();
    return text_.sgetc() == static_cast<unsigned char>(expected);
  }
  bool takeIf(char expected) {
    if (!peekIs(expected)) return false;
    text_.sbumpc();
    return true;
  }
  bool take(char expected) { return takeIf(expected) || invalid(); }
  bool takeWord(const char* word) {
    skipSpace();
    if (text_.sgetc() != static_cast<unsigned char>(word[0])) return false;
    for (const char* c = word; *c != '\0'; ++c) {
      if (text_.sbumpc() != static_cast<unsigned char>(*c)) return invalid();
    }
    return true;
  }
  bool takeKey(const char* key) {
    std::string name;
    if (!readText(name, false, kMaxKeyLength)) return false;
    if (name != key) return bad("not a tavrenik profile: \"" + shownName(name) + "\" where \"" + key + "\" belongs");
    return take(':');
  }

  bool invalid() {
    return fail("not a tavrenik profile: not JSON of a profile near byte " + std::to_string(text_.delivered()));
  }
  // What the profile's contents may still take of memory, and taking it.
  uint64_t left() const { return budget_.heldLimit > budget_.held ? budget_.heldLimit - budget_.held : 0; }
  static constexpr const char* kTooMuchToHold = "more to hold in memory than the profile's size allows";
  bool hold(uint64_t bytes) {
    budget_.held += bytes;
    return budget_.held <= budget_.heldLimit || bad(kTooMuchToHold);
  }
  bool bad(const std::string& what) {
    return fail(!module_.empty() ? "exports of " + shownName(module_) + ": " + what : what);
  }
  bool fail(const std::string& problem) {
    if (problem_.empty()) problem_ = problem;
    return false;
  }

  ProfileText& text_;
  ProfileParts parts_;
  SystemProfile& profile_;
  std::string_view module_;  // whose table is being read
  ReadBudget& budget_;
  const std::vector<ExportsEntryAt>* index_;
  std::string problem_;
};

bool readDocument(ProfileText& text, ProfileParts parts, const GzipLayout& layout, SystemProfile& profile,
                  ReadBudget& budget, std::string& problem) {
  if (layout.countTooLarge) return (problem = "not a tavrenik profile: an index of more entries than it holds"), false;
  // As many as the index says, within what the text can hold (an entry takes
  // at least 8 bytes of it); the count is at most a profile's.
  profile.modules.reserve(static_cast<size_t>(std::min<uint64_t>(layout.modules, text.limit() / 8)));
  profile.text.reserve(static_cast<size_t>(std::min<uint64_t>(layout.modules * 16, text.limit())));
  return BodyReader(text, parts, profile, budget, layout.indexed && parts.exports ? &layout.entries : nullptr)
      .read(problem);
}

// Deflates a profile into memory, without gzip's wrapper, which is written
// around it once the index is known. The head and the modules are stored
// rather than compressed (a run reads them every time, and inflating stored
// blocks is a copy); each entry of "exports" begins where inflating can start
// afresh.
struct ProfileDeflater {
  z_stream z{};
  std::string data;
  uLong crc = crc32(0, Z_NULL, 0);
  uint64_t textSize = 0;
  std::vector<ExportsEntryAt> entries;

  bool put(std::string_view piece, int flush) {
    // (A null buffer would make crc32_z start afresh.)
    if (!piece.empty()) crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
    textSize += piece.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    std::array<char, kChunk> out;
    int status = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, flush);
      if (status == Z_STREAM_ERROR) return false;
      data.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return true;
  }
  bool compressFromHere() {
    // Afresh: a reader that took the stored blocks as they stand starts
    // inflating here.
    if (!put(std::string_view(), Z_FULL_FLUSH)) return false;
    std::array<char, kChunk> out;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflateParams(&z, 9, Z_DEFAULT_STRATEGY);
    data.append(out.data(), out.size() - z.avail_out);
    return status == Z_OK;
  }
  bool entryFollows() {
    if (!put(std::string_view(), Z_FULL_FLUSH)) return false;
    entries.push_back({data.size(), textSize});
    return true;
  }
};

void appendLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The gzip header (no time, no name: a profile's bytes depend on its
// content alone), with the index when it fits the header's extra field.
std::string gzipHeader(const std::vector<ExportsEntryAt>& entries) {
  std::string index(1, static_cast<char>(kIndexFormat));
  appendLeb128(index, entries.size());
  ExportsEntryAt last;
  for (const ExportsEntryAt& entry : entries) {
    appendLeb128(index, entry.compressed - last.compressed);
    appendLeb128(index, entry.text - last.text);
    last = entry;
  }
  const bool fits = index.size() + 4 <= kMaxExtraLength;
  std::string header = {'\x1F', '\x8B', 8, static_cast<char>(fits ? 4 : 0), 0, 0, 0, 0, 2, '\xFF'};
  if (fits) {
    appendLittleEndian(header, index.size() + 4, 2);
    header += static_cast<char>(kIndexId1);
    header += static_cast<char>(kIndexId2);
    appendLittleEndian(header, index.size(), 2);
    header += index;
  }
  return header;
}

Json textOrNull(const std::optional<std::wstring>& text) { return text ? Json(toUtf8(*text)) : Json(); }

std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// An entry of "exports", written as it goes (a tree of a large table would
// take many times its text).
std::string exportsText(const pe::ExportTable& table) {
  std::string out = "{\"ordinalBase\":" + std::to_string(table.ordinalBase) + ",\"functions\":[";
  size_t forwarder = 0;
  bool first = true;
  for (uint32_t index = 0; index < table.slots.size() && index < kMaxTableSlots; ++index) {
    while (forwarder < table.forwarders.size() && table.forwarders[forwarder].index < index) ++forwarder;
    if (table.slots[index] == pe::ExportSlot::Empty) continue;
    const bool forwarded = forwarder < table.forwarders.size() && table.forwarders[forwarder].index == index;
    out += first ? "[" : ",[";
    first = false;
    out += std::to_string(index) + ",";
    out += forwarded ? dumped(Json(bytesAsText(pe::forwarderText(table, table.forwarders[forwarder])))) : "null";
    out += "]";
  }
  out += "],\"names\":[";
  first = true;
  for (const pe::ExportedName& name : table.names) {
    out += first ? "[" : ",[";
    first = false;
    out += dumped(Json(bytesAsText(pe::exportedName(table, name)))) + "," + std::to_string(name.index) + "]";
  }
  return out + "]}";
}

// The document, one piece after another.
// `modulesWritten` and `entryFollows` are told where the modules end and each
// entry of "exports" begins.
bool writePieces(const SystemProfile& profile, const std::function<bool(std::string_view)>& put,
                 const std::function<bool()>& modulesWritten = [] { return true; },
                 const std::function<bool()>& entryFollows = [] { return true; }) {
  Json known;
  if (profile.knownDlls) {
    known = Json::array();
    for (const std::wstring& name : *profile.knownDlls) known.push_back(toUtf8(name));
  }
  std::string head = "{\"schema\":" + std::to_string(kProfileSchema) + ",\n\"tool\":" + dumped(profile.tool) +
                     ",\n\"captured\":" + dumped(profile.captured) + ",\n\"folder\":" +
                     dumped(toUtf8(profile.folder)) + ",\n\"separator\":" +
                     dumped(std::string(1, static_cast<char>(profile.separator))) +
                     ",\n\"windows\":" + dumped(textOrNull(profile.windows)) + ",\n\"knownDlls\":" + dumped(known) +
                     ",\n\"modules\":[";
  if (!put(head)) return false;
  for (size_t i = 0; i < profile.modules.size(); ++i) {
    const ProfileModule& module = profile.modules[i];
    const std::string_view version = profileVersion(profile, module);
    const Json entry = {profileName(profile, module), module.machine,
                        version.empty() ? Json() : Json(version)};
    if (!put((i == 0 ? "\n" : ",\n") + dumped(entry))) return false;
  }
  std::string schema = "null";
  if (profile.apiSetSchema) {
    schema = "{\"version\":" + std::to_string(profile.apiSetSchema->version) + ",\"section\":\"" +
             base64(profile.apiSetSchema->bytes) + "\"}";
  }
  if (!put("]") || !modulesWritten() || !put(",\n\"apiSetSchema\":" + schema + ",\n\"exports\":[")) return false;
  for (size_t i = 0; i < profile.modules.size(); ++i) {
    const pe::ExportTable* table = i < profile.exports.size() ? profile.exports[i].get() : nullptr;
    const std::string entry = table ? exportsText(*table) : "null";
    if (!put(i == 0 ? "\n" : ",\n") || !entryFollows() || !put(entry)) return false;
  }
  return put("]}\n");
}

}  // namespace

int compareFolded(std::string_view a, std::string_view b) { return compareFoldedNames(a, b); }

std::string_view profileName(const SystemProfile& profile, const ProfileModule& module) {
  return std::string_view(profile.text).substr(module.nameAt, module.nameSize);
}

std::string_view profileVersion(const SystemProfile& profile, const ProfileModule& module) {
  return std::string_view(profile.text).substr(module.versionAt, module.versionSize);
}

bool addProfileModule(SystemProfile& profile, std::string_view name, uint16_t machine, std::string_view version,
                      std::shared_ptr<const pe::ExportTable> exports) {
  if (!appendModule(profile, name, machine, version)) return false;
  if (exports) {
    profile.exports.resize(profile.modules.size());
    profile.exports.back() = std::move(exports);
  }
  return true;
}

const ProfileModule* findProfileModule(const SystemProfile& profile, const std::string& name) {
  auto at = std::lower_bound(profile.modules.begin(), profile.modules.end(), name,
                             [&profile](const ProfileModule& module, const std::string& key) {
                               return compareFolded(profileName(profile, module), key) < 0;
                             });
  if (at == profile.modules.end() || compareFolded(profileName(profile, *at), name) != 0) return nullptr;
  // The first of its twins is the first in byte order.
  for (auto twin = at; twin != profile.modules.end() && compareFolded(profileName(profile, *twin), name) == 0; ++twin) {
    if (profileName(profile, *twin) == name) return &*twin;
  }
  return &*at;
}

const char* profileNameProblem(std::string_view name) { return nameProblem(name); }

bool profileWindowsTextFits(const std::wstring& text) {
  return platform::utf16Length(text) <= kMaxProfileWindowsText;
}

bool profileKnownDllsFit(const std::vector<std::wstring>& names) {
  return names.size() <= kMaxKnownDlls && std::all_of(names.begin(), names.end(), [](const std::wstring& name) {
           return !name.empty() && platform::utf16Length(name) <= kMaxKnownDllLength;
         });
}

std::wstring profilePath(const SystemProfile& profile, const std::wstring& name) {
  const wchar_t last = profile.folder.back();
  if (last == L'\\' || last == L'/') return profile.folder + name;
  return profile.folder + profile.separator + name;
}

namespace {

// Reads the document through `source`, and keeps `source` for the tables a
// run reads on demand.
bool readFrom(RawSource read, std::shared_ptr<ProfileSource> source, ProfileParts parts, SystemProfile& profile,
              std::string& problem) {
  // A gzip header that tavrenik wrote says where the deflate data begins and
  // where each table lies: the document is then inflated from there without
  // gzip's check of the whole, which a run that reads a part never reaches.
  constexpr size_t kHead = 4096;
  std::vector<uint8_t> head(kHead);
  size_t got = 0;
  if (!read(0, head.data(), head.size(), got)) return (problem = "cannot read the file"), false;
  head.resize(got);
  if (got == kHead && head[0] == 0x1F && head[1] == 0x8B && (head[3] & 4) != 0) {
    // A header longer than the first read: an index of many modules.
    const size_t length = 12 + (head[10] | size_t{head[11]} << 8);
    if (length > got) {
      head.resize(length + kHead);
      if (!read(0, head.data(), head.size(), got)) return (problem = "cannot read the file"), false;
      head.resize(got);
    }
  }
  GzipLayout layout;
  if (!readGzipLayout(head, source->size, parts.exports, layout)) layout = GzipLayout();
  // On the heap, not the stack: its buffers' pages serve the run's later
  // allocations once it is gone, where stack pages this deep would serve
  // nothing.
  const auto text = std::make_unique<ProfileText>(
      read, source->size, layout.written ? TextStart{layout.dataStart, true, 0, true} : TextStart{});
  if (!text->start()) return (problem = text->problem()), false;
  source->budget.heldLimit = source->size * kHeldPerByte + kHeldFloor;
  if (!readDocument(*text, parts, layout, profile, source->budget, problem)) return false;
  if (parts.exports && layout.indexed) {
    source->dataStart = layout.dataStart;
    for (const ExportsEntryAt& entry : layout.entries) {
      source->entriesAt.push_back(entry.compressed);
      source->textAt.push_back(entry.text);
    }
    profile.source = std::move(source);
  }
  return true;
}

RawSource fileReader(const std::shared_ptr<ProfileSource>& source) {
  return [file = &source->file](uint64_t offset, uint8_t* into, size_t capacity, size_t& got) {
    return platform::readAt(*file, offset, into, capacity, got);
  };
}

RawSource bytesReader(const std::shared_ptr<ProfileSource>& source) {
  return [bytes = &source->bytes](uint64_t offset, uint8_t* into, size_t capacity, size_t& got) {
    got = offset < bytes->size() ? static_cast<size_t>(std::min<uint64_t>(capacity, bytes->size() - offset)) : 0;
    if (got > 0) std::copy(bytes->data() + offset, bytes->data() + offset + got, into);
    return true;
  };
}

}  // namespace

bool readProfile(const std::wstring& path, ProfileParts parts, SystemProfile& profile, std::string& problem) {
  auto source = std::make_shared<ProfileSource>();
  if (!platform::openReadableFile(path, source->file)) {
    problem = "cannot open the profile";
    return false;
  }
  source->size = source->file.size;
  const RawSource read = fileReader(source);
  return readFrom(read, std::move(source), parts, profile, problem);
}

bool readProfileBytes(const uint8_t* data, size_t size, ProfileParts parts, SystemProfile& profile,
                      std::string& problem) {
  auto source = std::make_shared<ProfileSource>();
  source->bytes.assign(data, data + size);
  source->size = size;
  const RawSource read = bytesReader(source);
  return readFrom(read, std::move(source), parts, profile, problem);
}

std::shared_ptr<const pe::ExportTable> profileExports(const SystemProfile& profile, const ProfileModule& module) {
  // A module's entry of "exports" is the one at its own place.
  const auto entry = static_cast<size_t>(&module - profile.modules.data());
  if (entry < profile.exports.size() && profile.exports[entry]) return profile.exports[entry];
  ProfileSource* source = profile.source.get();
  if (source == nullptr || !source->problem.empty() || entry >= source->entriesAt.size()) return nullptr;
  const RawSource read = platform::isOpen(source->file) ? fileReader(profile.source) : bytesReader(profile.source);
  // The limits on inflating and on table slots count every table read from
  // the file, so that an index pointing many entries at one place cannot
  // multiply them.
  auto text = std::make_unique<ProfileText>(read, source->size,
                                            TextStart{source->dataStart + source->entriesAt[entry], true,
                                                      source->textAt[entry], false, source->taken});
  const std::string_view name = profileName(profile, module);
  std::shared_ptr<const pe::ExportTable> table;
  SystemProfile none;
  std::string problem;
  const bool started = text->start();
  const bool tableRead = started && BodyReader(*text, ProfileParts{false, true}, none, source->budget)
                                   .readEntry(name, table, problem);
  source->taken = text->taken();
  if (tableRead) return table;
  if (!started) problem = text->problem();
  // Named by the module whose table it spoiled.
  const std::string prefix = "exports of " + shownName(name) + ": ";
  source->problem = problem.starts_with(prefix) ? problem : prefix + problem;
  return nullptr;
}

std::string profileProblem(const SystemProfile& profile) {
  return profile.source ? profile.source->problem : std::string();
}

bool writeProfile(const SystemProfile& profile, bool gzip, const std::function<bool(std::string_view)>& sink) {
  if (!gzip) return writePieces(profile, sink);
  ProfileDeflater out;
  if (deflateInit2(&out.z, 0, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  const bool deflated =
      writePieces(
          profile, [&out](std::string_view piece) { return out.put(piece, Z_NO_FLUSH); },
          [&out] { return out.compressFromHere(); }, [&out] { return out.entryFollows(); }) &&
      out.put(std::string_view(), Z_FINISH);
  deflateEnd(&out.z);
  if (!deflated) return false;
  std::string trailer;
  appendLittleEndian(trailer, out.crc, 4);
  appendLittleEndian(trailer, out.textSize, 4);
  return sink(gzipHeader(out.entries)) && sink(out.data) && sink(trailer);
}
