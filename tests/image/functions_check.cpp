// Prints, for each file named after the mode, what our readers find, in the
// layout scripts/check-functions.sh makes of llvm-readobj's and objdump's
// listings. "imports": each module of both directories and its functions
// ("name (hint)", or " (ordinal)"). "exports": each address-table entry
// ("ordinal name 0xRVA"), then each forwarder ("ordinal -> text"). A file
// that cannot be mapped prints its error code instead.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "pe/exports.h"
#include "pe/import_functions.h"
#include "pe/imports.h"
#include "platform/file_system.h"
#include "platform/mapped_image.h"
#include "platform/posix_text.h"

namespace {

void printImports(const pe::ImageView& view) {
  const pe::Image image = pe::readImage(view);
  if (image.status != pe::ReadStatus::Read) return;
  // One budget for the image, as the --exports check reads it.
  pe::FunctionReadBudget budget = pe::functionReadBudget(view);
  pe::forEachImportDescriptor(image, [&](const pe::WalkedDescriptor& walked) {
    std::printf("  %s%s\n", walked.name.c_str(), walked.nameComplete ? "" : "...");
    std::vector<pe::ImportedFunction> functions;
    std::string nameText;
    pe::readImportedFunctions(image, walked.table, walked.descriptor, functions, nameText, budget);
    for (const pe::ImportedFunction& f : functions) {
      if (f.byOrdinal) {
        std::printf("    (%u)\n", static_cast<unsigned>(f.ordinal));
      } else {
        const std::string name(pe::importedName(nameText, f));
        std::printf("    %s (%u)\n", name.c_str(), static_cast<unsigned>(f.hint));
      }
    }
  });
}

void printExports(const pe::ImageView& view) {
  pe::ExportTable table;
  std::vector<uint32_t> addresses;
  const pe::Image image = pe::readImage(view);
  if (pe::readExportTable(image, table) != pe::ReadStatus::Read ||
      pe::readExportAddresses(image, addresses) != pe::ReadStatus::Read)
    return;
  std::vector<std::string> names(addresses.size());
  std::vector<bool> named(addresses.size(), false);
  for (const pe::ExportedName& name : table.names) {
    if (name.index < names.size() && !named[name.index]) {
      names[name.index] = std::string(pe::exportedName(table, name));
      named[name.index] = true;
    }
  }
  for (size_t i = 0; i < addresses.size(); ++i) {
    std::printf("  %" PRIu64 " %s 0x%" PRIX32 "\n", uint64_t{table.ordinalBase} + i, names[i].c_str(), addresses[i]);
  }
  for (const pe::Forwarder& forwarder : table.forwarders) {
    std::printf("  %" PRIu64 " -> %s\n", uint64_t{table.ordinalBase} + forwarder.index,
                std::string(pe::forwarderText(table, forwarder)).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string path = argv[i];
    std::string base = path.substr(path.find_last_of('/') + 1);
    std::printf("File: %s\n", base.c_str());
    platform::MappedImage image;
    if (!platform::mapImage(platform::utf8ToWideText(path), image)) {
      std::printf("  map error %u\n", static_cast<unsigned>(platform::lastError()));
      continue;
    }
    if (mode == "imports") {
      printImports(image.view);
    } else {
      printExports(image.view);
    }
    platform::unmapImage(image);
  }
  return 0;
}
