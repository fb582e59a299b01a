// The import and delay-load directories: one descriptor per imported module,
// each naming the module and the tables of its imported functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe/headers.h"
#include "pe/image_view.h"

namespace pe {

enum class ImportTable { Ordinary, Delayed };

struct ImportDescriptor {
  uint32_t nameRva = 0;
  uint32_t lookupTableRva = 0;   // the functions' names or ordinals
  uint32_t addressTableRva = 0;  // what the loader fills with their addresses
  uint32_t attributes = 0;       // delay-load only: bit 0 set when the fields are RVAs
};

// Descriptor `index` of the table at `tableRva`. False at the table's end:
// a zero name field, or a descriptor that leaves the view.
bool readImportDescriptor(const ImageView& view, uint64_t tableRva, ImportTable table,
                          uint32_t index, ImportDescriptor& descriptor);

// Names as stored in the image, import directory first, then the delay-load
// directory.
using ImportNameList = std::vector<std::string>;

// No path can hold a longer file name, so no longer module name can be
// located. A longer name is collected as its first this many bytes followed
// by "...".
constexpr size_t kMaxModuleNameLength = 259;

// Appends the module names of both directories to `list`, each once: a name
// equal to an earlier one of this call with A-Z folded is passed over. A
// directory ends at its first zero name field, or where a descriptor or its
// name would leave the view; empty names are passed over.
void collectImportNames(const ImageView& view, ImportNameList& list);

}  // namespace pe
