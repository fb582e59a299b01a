// The import and delay-load directories: one descriptor per imported module,
// each naming the module and the tables of its imported functions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pe/headers.h"
#include "pe/image_view.h"
#include "pe/read_status.h"

namespace pe {

enum class ImportTable { Ordinary, Delayed };

struct ImportDescriptor {
  uint32_t nameRva = 0;
  uint32_t lookupTableRva = 0;   // the functions' names or ordinals
  uint32_t addressTableRva = 0;  // what the loader fills with their addresses
  uint32_t attributes = 0;       // delay-load only: bit 0 set when the fields are RVAs
};

// Names as stored in the image, import directory first, then the delay-load
// directory.
using ImportNameList = std::vector<std::string>;

// No path can hold a longer file name, so no longer module name can be
// located. A longer name is collected as its first this many bytes followed
// by "...".
constexpr size_t kMaxModuleNameLength = 259;

// One descriptor as the walk of both directories meets it.
struct WalkedDescriptor {
  ImportTable table = ImportTable::Ordinary;
  ImportDescriptor descriptor;
  // The module's name, at most its first kMaxModuleNameLength + 1 bytes:
  // one byte past the longest locatable name tells a longer one.
  std::string name;
  bool nameComplete = false;  // false: the name is longer than `name`
};

// Calls `visit` for each descriptor of the import directory, then of the
// delay-load directory, in order. A directory ends at its first zero name
// field, or where a descriptor or its name would leave the view. The name
// field is read as an RVA in every descriptor, a delay-load one without the
// RVA attribute too, as the walk has always read it; only the function
// tables of such a descriptor are taken back from virtual addresses (see
// readImportedFunctions). Every reader of descriptors goes through here.
// Returns Read when each directory present ends at its zero name field,
// Absent when the image records neither, else the first directory that
// runs out of the view (the other is walked all the same), or Headers when
// the image's headers could not be read.
using DescriptorVisitor = std::function<void(const WalkedDescriptor&)>;
ReadStatus forEachImportDescriptor(const Image& image, const DescriptorVisitor& visit);

// Appends the module names of both directories to `list`, each once: a name
// equal to an earlier one of this call with A-Z folded is passed over, and so
// are empty names. The descriptors are forEachImportDescriptor's, and so is
// the status, or Headers when the image's headers cannot be read. With
// `firstDelayLoad`, it is set to where the names only delay-load descriptors
// give begin in `list` (list.size() when there are none).
ReadStatus collectImportNames(const Image& image, ImportNameList& list, size_t* firstDelayLoad = nullptr);

}  // namespace pe
