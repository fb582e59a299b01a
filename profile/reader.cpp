#include "profile/reader.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "platform/profile_io.h"
#include "profile/document_text.h"
#include "profile/grammar.h"
#include "profile/gzip_index.h"
#include "profile/shared_text.h"

// The bytes a profile's tables are read from on demand, and what reading
// them has found.
struct ProfileSource {
  platform::ReadableFile file;  // when read from a file
  std::vector<uint8_t> bytes;   // else a copy of the bytes
  uint64_t size = 0;
  uint64_t dataStart = 0;  // of the deflate data
  std::vector<ExportsEntryAt> entries;  // per module: where its entry lies
  ReadBudget budget;
  uint64_t taken = 0;  // text inflated for the tables read so far
  std::string problem;
};

namespace {

// What a profile's contents may hold in memory: a fixed multiple of the
// file's size, besides a floor (a real profile holds less than its text).
constexpr uint64_t kHeldPerByte = 2;
constexpr uint64_t kHeldFloor = uint64_t{16} << 20;

bool readDocument(ProfileText& text, ProfileParts parts, const GzipLayout& layout, SystemProfile& profile,
                  ReadBudget& budget, std::string& problem) {
  if (layout.countTooLarge) return (problem = "not a tavrenik profile: an index of more entries than it holds"), false;
  // As many as the index says, within what the text can hold (an entry takes
  // at least 8 bytes of it); the count is at most a profile's.
  profile.modules.reserve(static_cast<size_t>(std::min<uint64_t>(layout.modules, text.limit() / 8)));
  profile.text.reserve(static_cast<size_t>(std::min<uint64_t>(layout.modules * 16, text.limit())));
  return DocumentReader(text, parts, profile, budget, layout.indexed && parts.exports ? &layout.entries : nullptr)
      .read(problem);
}

// Reads the document through `read`, and keeps `source` for the tables a
// run reads on demand.
bool readFrom(const RawSource& read, std::shared_ptr<ProfileSource> source, ProfileParts parts,
              SystemProfile& profile, std::string& problem) {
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
    source->entries = std::move(layout.entries);
    profile.source = std::move(source);
  }
  return true;
}

RawSource rawSource(ProfileSource& source) {
  if (platform::isOpen(source.file)) {
    return [file = &source.file](uint64_t offset, uint8_t* into, size_t capacity, size_t& got) {
      return platform::readAt(*file, offset, into, capacity, got);
    };
  }
  return [bytes = &source.bytes](uint64_t offset, uint8_t* into, size_t capacity, size_t& got) {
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
  const RawSource read = rawSource(*source);
  return readFrom(read, std::move(source), parts, profile, problem);
}

bool readProfileBytes(const uint8_t* data, size_t size, ProfileParts parts, SystemProfile& profile,
                      std::string& problem) {
  auto source = std::make_shared<ProfileSource>();
  source->bytes.assign(data, data + size);
  source->size = size;
  const RawSource read = rawSource(*source);
  return readFrom(read, std::move(source), parts, profile, problem);
}

std::shared_ptr<const pe::ExportTable> profileExports(SystemProfile& profile, const ProfileModule& module) {
  // A module's entry of "exports" is the one at its own place.
  const auto entry = static_cast<size_t>(&module - profile.modules.data());
  if (entry < profile.exports.size() && profile.exports[entry]) return profile.exports[entry];
  ProfileSource* source = profile.source.get();
  if (source == nullptr || !source->problem.empty() || entry >= source->entries.size()) return nullptr;
  // The limits on inflating and on table slots count every table read from
  // the file, so that an index pointing many entries at one place cannot
  // multiply them.
  const ExportsEntryAt& at = source->entries[entry];
  auto text = std::make_unique<ProfileText>(
      rawSource(*source), source->size,
      TextStart{source->dataStart + at.compressed, true, at.text, false, source->taken});
  const std::string_view name = profileName(profile, module);
  std::shared_ptr<const pe::ExportTable> table;
  SystemProfile none;
  std::string problem;
  const bool started = text->start();
  const bool tableRead = started && DocumentReader(*text, ProfileParts{false, true}, none, source->budget)
                                        .readEntry(name, table, problem);
  source->taken = text->taken();
  if (tableRead) return table;
  if (!started) problem = text->problem();
  // Named by the module whose table it spoiled.
  const std::string prefix = "exports of " + profile_text::shownName(name) + ": ";
  source->problem = problem.starts_with(prefix) ? problem : prefix + problem;
  return nullptr;
}

std::string profileProblem(const SystemProfile& profile) {
  return profile.source ? profile.source->problem : std::string();
}
