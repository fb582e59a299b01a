#include "pe/imports.h"

#include <string_view>
#include <unordered_set>

namespace pe {
namespace {

struct DescriptorLayout {
  uint32_t directory;
  uint32_t stride;
  uint32_t nameField;
  uint32_t lookupField;
  uint32_t addressField;
};

// IMAGE_IMPORT_DESCRIPTOR and the delay-load descriptor (RVA form).
constexpr DescriptorLayout kOrdinary{kImportDirectory, 20, 12, 0, 16};
constexpr DescriptorLayout kDelayed{kDelayImportDirectory, 32, 4, 16, 12};

const DescriptorLayout& layoutOf(ImportTable table) {
  return table == ImportTable::Ordinary ? kOrdinary : kDelayed;
}

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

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

// Descriptor `index` of the table at `tableRva`. False at the table's end:
// a zero name field, or a descriptor that leaves the view.
bool readImportDescriptor(const ImageView& view, uint64_t tableRva, ImportTable table,
                          uint32_t index, ImportDescriptor& descriptor) {
  const DescriptorLayout& layout = layoutOf(table);
  const uint64_t at = tableRva + uint64_t{layout.stride} * index;
  ImportDescriptor read;
  if (!readImageU32(view, at + layout.nameField, read.nameRva) || read.nameRva == 0) return false;
  // The function tables matter only to readers of functions; a descriptor
  // cut after its name field still names its module.
  if (!readImageU32(view, at + layout.lookupField, read.lookupTableRva)) read.lookupTableRva = 0;
  if (!readImageU32(view, at + layout.addressField, read.addressTableRva)) read.addressTableRva = 0;
  if (table == ImportTable::Delayed && !readImageU32(view, at, read.attributes)) read.attributes = 0;
  descriptor = read;
  return true;
}

}  // namespace

void forEachImportDescriptor(const ImageView& view, const Headers& headers, const DescriptorVisitor& visit) {
  WalkedDescriptor walked;  // one name buffer serves every descriptor
  for (ImportTable table : {ImportTable::Ordinary, ImportTable::Delayed}) {
    DataDirectory directory;
    if (!findDataDirectory(view, headers, layoutOf(table).directory, directory)) continue;
    walked.table = table;
    for (uint32_t i = 0; readImportDescriptor(view, directory.rva, table, i, walked.descriptor); ++i) {
      if (!readImageStringPrefix(view, walked.descriptor.nameRva, kMaxModuleNameLength + 1, walked.name,
                                 walked.nameComplete)) {
        break;  // running out of the view
      }
      visit(walked);
    }
  }
}

void collectImportNames(const ImageView& view, ImportNameList& list) {
  if (view.base == nullptr) return;
  Headers headers;
  if (!parseHeaders(view, headers)) return;
  CollectedNameSet collected(0, FoldedNameHash{&list}, FoldedNameEqual{&list});
  std::string shortened;
  forEachImportDescriptor(view, headers, [&](const WalkedDescriptor& walked) {
    const std::string* name = &walked.name;
    if (!walked.nameComplete) {
      shortened.assign(walked.name, 0, kMaxModuleNameLength);
      shortened += "...";
      name = &shortened;
    }
    if (name->empty() || collected.find(std::string_view(*name)) != collected.end()) return;
    list.push_back(*name);
    collected.insert(list.size() - 1);
  });
}

}  // namespace pe
