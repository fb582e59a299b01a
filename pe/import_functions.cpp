#include "pe/import_functions.h"

#include <utility>

namespace pe {
namespace {

constexpr uint32_t kDelayRvaAttribute = 1;

bool readThunk(const ImageView& view, bool pe32plus, uint64_t at, uint64_t& thunk) {
  if (!pe32plus) {
    uint32_t value = 0;
    if (!readImageU32(view, at, value)) return false;
    thunk = value;
    return true;
  }
  uint32_t low = 0;
  uint32_t high = 0;
  if (!readImageU32(view, at, low) || !readImageU32(view, at + 4, high)) return false;
  thunk = uint64_t{high} << 32 | low;
  return true;
}

}  // namespace

uint64_t descriptorRva(const Headers& headers, ImportTable table, const ImportDescriptor& descriptor,
                       uint64_t address) {
  if (table == ImportTable::Ordinary || (descriptor.attributes & kDelayRvaAttribute) != 0)
    return address & 0x7FFFFFFF;
  // A virtual address below the image base names nothing inside the image.
  if (address < headers.imageBase) return UINT64_MAX;
  return address - headers.imageBase;
}

void readImportedFunctions(const ImageView& view, const Headers& headers, ImportTable table,
                           const ImportDescriptor& descriptor, std::vector<ImportedFunction>& functions,
                           uint64_t& nameBytesLeft) {
  const bool pe32plus = headers.magic == kPe32PlusMagic;
  if (!pe32plus && headers.magic != kPe32Magic) return;
  // Old linkers leave the lookup table out; the address table holds the same
  // thunks until the loader binds it.
  uint32_t tableAddress = descriptor.lookupTableRva != 0 ? descriptor.lookupTableRva : descriptor.addressTableRva;
  if (tableAddress == 0) return;
  const uint64_t tableRva = descriptorRva(headers, table, descriptor, tableAddress);
  const uint64_t thunkSize = pe32plus ? 8 : 4;
  const uint64_t ordinalFlag = pe32plus ? uint64_t{1} << 63 : uint64_t{1} << 31;
  for (uint64_t at = tableRva;; at += thunkSize) {
    uint64_t thunk = 0;
    if (!readThunk(view, pe32plus, at, thunk) || thunk == 0) return;
    ImportedFunction function;
    if ((thunk & ordinalFlag) != 0) {
      function.byOrdinal = true;
      function.ordinal = static_cast<uint16_t>(thunk & 0xFFFF);
    } else {
      const uint64_t entry = descriptorRva(headers, table, descriptor, thunk);
      if (!readImageU16(view, entry, function.hint) || !readImageString(view, entry + 2, function.name)) return;
      if (function.name.size() > nameBytesLeft) return;
      nameBytesLeft -= function.name.size();
    }
    functions.push_back(std::move(function));
  }
}

}  // namespace pe
