// The functions one import or delay-load descriptor names: each thunk of its
// lookup table is an ordinal or the RVA of a hint/name entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pe/headers.h"
#include "pe/image_view.h"
#include "pe/imports.h"

namespace pe {

struct ImportedFunction {
  bool byOrdinal = false;
  uint16_t ordinal = 0;     // byOrdinal only
  uint16_t hint = 0;        // by name only: where the exporter's name table may hold it
  uint32_t nameOffset = 0;  // by name only: where the name lies in the text it was read into
  uint32_t nameSize = 0;
};

// The name of `function`, read into `nameText`.
inline std::string_view importedName(const std::string& nameText, const ImportedFunction& function) {
  return std::string_view(nameText.data() + function.nameOffset, function.nameSize);
}

// Appends the functions of `descriptor` to `functions`, in table order, and
// their names to `nameText`: one buffer serves a module's names, not one
// allocation each. The table ends at a zero thunk, or at the first thunk or
// name that cannot be read. A delay-load descriptor without the RVA attribute
// holds virtual addresses, which are taken back to RVAs with the image base.
// The thunks read and the names copied are taken off `budget` (one per
// image, see functionReadBudget); the table also ends where either would
// exceed it, or where the text would pass 4 GiB.
void readImportedFunctions(const Image& image, ImportTable table, const ImportDescriptor& descriptor,
                           std::vector<ImportedFunction>& functions, std::string& nameText,
                           FunctionReadBudget& budget);

// The functions a module imports from one module: those of ordinary
// descriptors first, then those of delay-load ones. A function may be named
// more than once; the check reports it at its first place, so one of the
// delay-load part is named by no ordinary descriptor.
struct ModuleFunctions {
  std::vector<ImportedFunction> functions;
  size_t firstDelayLoad = SIZE_MAX;  // where the delay-load part begins
};

// The functions a module imports, by module name with A-Z folded.
struct ImporterFunctions {
  std::unordered_map<std::string, ModuleFunctions> byModule;
  std::string nameText;  // the names of all of them (see importedName)
};

// Collects the functions of every descriptor of `image` whose module name
// is whole and not empty (a name no path could hold is never found, so its
// functions are never checked), under one budget for the image.
void collectImportedFunctions(const Image& image, ImporterFunctions& imported);

// An address of a descriptor as an RVA: delay-load descriptors without the
// RVA attribute store virtual addresses.
uint64_t descriptorRva(const Headers& headers, ImportTable table, const ImportDescriptor& descriptor,
                       uint64_t address);

}  // namespace pe
