// The import-function and export readers over a view, as the --exports check
// uses them: every imported function is looked up in the image's own export
// table, so name, hint, ordinal and forwarder lookups all meet hostile data.
#pragma once

#include <cstdlib>

#include "app/export_check.h"
#include "pe/exports.h"
#include "pe/image_view.h"

namespace fuzz {

inline void readFunctionsAndExports(const pe::ImageView& view) {
  ImporterFunctions imported;
  collectImportedFunctions(view, imported);
  pe::ExportTable table;
  if (!pe::readExportTable(view, table) &&
      (!table.addresses.empty() || !table.names.empty() || !table.forwarders.empty())) {
    std::abort();  // a failed read leaves the table empty
  }
  for (const auto& [module, functions] : imported.byModule) {
    for (const CheckedFunction& checked : functions) {
      const pe::ImportedFunction& function = checked.function;
      uint32_t index = 0;
      bool found = function.byOrdinal ? pe::findExportedOrdinal(table, function.ordinal, index)
                                      : pe::findExportedName(table, pe::importedName(imported.nameText, function),
                                                             function.hint, index);
      if (!found) continue;
      // An ordinal is found only inside the address table; a name's ordinal
      // table entry may point anywhere, and the check tests it.
      if (function.byOrdinal && index >= table.addresses.size()) std::abort();
      if (index < table.addresses.size()) (void)pe::forwarderOf(table, index);
    }
  }
}

}  // namespace fuzz
