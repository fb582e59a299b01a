#include "pe/imports.h"

#include <string_view>
#include <unordered_set>

#include "pe/ascii_fold.h"

namespace pe {
namespace {

// The names collected so far, as indexes into the list, found by their text
// with A-Z folded: each name is held once, by the list.
struct FoldedNameHash {
  using is_transparent = void;
  const ImportNameList* list;
  size_t operator()(std::string_view name) const {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : name) hash = (hash ^ static_cast<uint8_t>(foldAscii(c))) * 1099511628211ull;
    return static_cast<size_t>(hash);
  }
  size_t operator()(size_t index) const { return (*this)((*list)[index]); }
};

struct FoldedNameEqual {
  using is_transparent = void;
  const ImportNameList* list;
  std::string_view text(std::string_view name) const { return name; }
  std::string_view text(size_t index) const { return (*list)[index]; }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    std::string_view x = text(a), y = text(b);
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (foldAscii(x[i]) != foldAscii(y[i])) return false;
    }
    return true;
  }
};

using CollectedNameSet = std::unordered_set<size_t, FoldedNameHash, FoldedNameEqual>;

// The descriptor at `at`, read off the span of the last one where it lies
// there. False at the table's end (`ended`: a zero name field) or where the
// descriptor leaves the view. The function tables matter only to readers of
// functions: a descriptor cut after its name field still names its module.
bool readImportDescriptor(ImageCursor& cursor, uint64_t at, ImportTable table, ImportDescriptor& descriptor,
                          bool& ended) {
  ImportDescriptor read;
  if (table == ImportTable::Ordinary) {
    ImportDescriptorRecord record;
    if (!cursorRecord(cursor, at, record) &&
        !readImageRecordPrefix(*cursor.view, at, offsetof(ImportDescriptorRecord, addressTableRva), record))
      return false;
    read = {record.nameRva, record.lookupTableRva, record.addressTableRva, 0};
  } else {
    DelayImportDescriptorRecord record;
    if (!cursorRecord(cursor, at, record) &&
        !readImageRecordPrefix(*cursor.view, at, offsetof(DelayImportDescriptorRecord, moduleHandleRva), record))
      return false;
    read = {record.nameRva, record.lookupTableRva, record.addressTableRva, record.attributes};
  }
  ended = read.nameRva == 0;
  if (ended) return false;
  descriptor = read;
  return true;
}

}  // namespace

ReadStatus forEachImportDescriptor(const Image& image, const DescriptorVisitor& visit) {
  if (image.status != ReadStatus::Read) return ReadStatus::Headers;
  const ImageView& view = *image.view;
  ReadStatus status = ReadStatus::Absent;
  WalkedDescriptor walked;  // one name buffer serves every descriptor
  for (ImportTable table : {ImportTable::Ordinary, ImportTable::Delayed}) {
    const bool ordinary = table == ImportTable::Ordinary;
    DataDirectory directory;
    if (!findDataDirectory(view, image.headers, ordinary ? kImportDirectory : kDelayImportDirectory, directory)) continue;
    const uint64_t stride = ordinary ? sizeof(ImportDescriptorRecord) : sizeof(DelayImportDescriptorRecord);
    walked.table = table;
    ImageCursor cursor{&view, {}};
    bool ended = false;
    uint64_t at = directory.rva;
    for (; readImportDescriptor(cursor, at, table, walked.descriptor, ended); at += stride) {
      if (!readImageStringPrefix(view, walked.descriptor.nameRva, kMaxModuleNameLength + 1, walked.name,
                                 walked.nameComplete)) {
        break;  // running out of the view
      }
      visit(walked);
    }
    // The first table that fails is the one told; the other is still walked.
    if (!ended) {
      if (status == ReadStatus::Read || status == ReadStatus::Absent)
        status = ordinary ? ReadStatus::ImportDirectory : ReadStatus::DelayImportDirectory;
    } else if (status == ReadStatus::Absent) {
      status = ReadStatus::Read;
    }
  }
  return status;
}

ReadStatus collectImportNames(const Image& image, ImportNameList& list, size_t* firstDelayLoad) {
  if (firstDelayLoad != nullptr) *firstDelayLoad = list.size();
  if (image.status != ReadStatus::Read) return ReadStatus::Headers;
  CollectedNameSet collected(0, FoldedNameHash{&list}, FoldedNameEqual{&list});
  std::string shortened;
  return forEachImportDescriptor(image, [&](const WalkedDescriptor& walked) {
    const std::string* name = &walked.name;
    if (!walked.nameComplete) {
      shortened.assign(walked.name, 0, kMaxModuleNameLength);
      shortened += "...";
      name = &shortened;
    }
    if (name->empty() || collected.find(std::string_view(*name)) != collected.end()) return;
    list.push_back(*name);
    collected.insert(list.size() - 1);
    // The ordinary directory is walked first, so its names end the list
    // until the first delay-load one is added.
    if (firstDelayLoad != nullptr && walked.table == ImportTable::Ordinary) *firstDelayLoad = list.size();
  });
}

}  // namespace pe
