#include "pe/imports.h"

#include <string_view>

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

void collectTable(const ImageView& view, const Headers& headers, ImportTable table,
                  ImportNameList& list) {
  DataDirectory directory;
  if (!findDataDirectory(view, headers, layoutOf(table).directory, directory)) return;
  std::string copied;
  ImportDescriptor descriptor;
  for (uint32_t i = 0; readImportDescriptor(view, directory.rva, table, i, descriptor); ++i) {
    std::string_view name;
    if (!viewImageString(view, descriptor.nameRva, name)) {
      // Across regions, or running out of the view.
      if (!readImageString(view, descriptor.nameRva, copied)) return;
      name = copied;
    }
    if (!name.empty()) list.emplace_back(name);
  }
}

}  // namespace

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

void collectImportNames(const ImageView& view, ImportNameList& list) {
  if (view.base == nullptr) return;
  Headers headers;
  if (!parseHeaders(view, headers)) return;
  collectTable(view, headers, ImportTable::Ordinary, list);
  collectTable(view, headers, ImportTable::Delayed, list);
}

}  // namespace pe
