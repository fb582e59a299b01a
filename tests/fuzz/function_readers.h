// The import-function and export readers over a view, as the --exports check
// uses them: every imported function is looked up in the image's own export
// table, so name, hint, ordinal and forwarder lookups all meet hostile data.
#pragma once

#include <cstdlib>

#include "pe/exports.h"
#include "pe/image_view.h"
#include "pe/import_functions.h"

namespace fuzz {

inline void readFunctionsAndExports(const pe::ImageView& view) {
  const pe::Image image = pe::readImage(view);
  pe::ImporterFunctions imported;
  pe::collectImportedFunctions(image, imported);
  pe::ExportTable table;
  if (pe::readExportTable(image, table) != pe::ReadStatus::Read &&
      (!table.slots.empty() || !table.names.empty() || !table.forwarders.empty())) {
    std::abort();  // a failed read leaves the table empty
  }
  for (const auto& [module, functions] : imported.byModule) {
    for (const pe::ImportedFunction& function : functions.functions) {
      uint32_t index = 0;
      if (!pe::findExportedFunction(table, function, pe::importedName(imported.nameText, function), index)) continue;
      // A function is found only inside the address table.
      if (index >= table.slots.size()) std::abort();
      if (const std::optional<std::string_view> forwarder = pe::forwarderOf(table, index)) {
        pe::ForwardTarget target;
        (void)pe::parseForwarder(*forwarder, target);
      }
    }
  }
}

}  // namespace fuzz
