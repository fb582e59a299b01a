// The image readers straight over the input's bytes as one contiguous view,
// and the input as an API-set namespace, with no file or mapping in between:
// far more runs a second, and every byte they may read is ordinary heap
// memory that AddressSanitizer watches.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/import_names.h"
#include "image/machine.h"
#include "pe/api_set_schema.h"
#include "pe/image_view.h"
#include "pe/imports.h"
#include "pe/version_resource.h"
#include "tests/fuzz/function_readers.h"

namespace {

void checkRootValue(const uint8_t* block, size_t size) {
  uint32_t offset = 0;
  uint32_t length = 0;
  if (pe::findRootValue(block, static_cast<uint32_t>(size), offset, length) &&
      (offset > size || size - offset < length)) {
    std::abort();
  }
}

// The input as an API-set namespace, the section's data itself: every
// lookup keeps to it (ASan watches the copy), and a host is never empty.
void checkApiSetNamespace(const uint8_t* data, size_t size) {
  pe::ApiSetSchema schema;
  if (!pe::readApiSetSchema(std::vector<uint8_t>(data, data + size), schema)) return;
  for (const char16_t* name : {u"api-ms-win-crt-runtime-l1-1-0.dll", u"API-MS-WIN-CORE-SYNCH-L1-2-0.DLL",
                               u"ext-ms-win-gdi-draw-l1-1-0.dll", u"api-", u"ext-x", u"api-ms-win-core-path-l1-1-0"}) {
    for (const char16_t* importer : {u"app.exe", u"kernel32.dll", u""}) {
      const pe::ApiSetResolution r = pe::resolveApiSet(schema, name, importer);
      if ((r.answer == pe::ApiSetAnswer::Host) == r.host.empty()) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pe::ImageView view = pe::contiguousView(data, static_cast<uint32_t>(size));

  uint16_t machine = 0;
  readMachine(view, machine);
  pe::ImportNameList names;
  const pe::ReadStatus imports = pe::collectImportNames(view, names);
  // No headers, or no directory: nothing can have been named.
  if ((imports == pe::ReadStatus::Headers || imports == pe::ReadStatus::Absent) && !names.empty()) std::abort();
  fuzz::readFunctionsAndExports(view);

  std::vector<uint8_t> block;
  if (pe::readVersionBlock(view, block)) checkRootValue(block.data(), block.size());
  // The input itself as a version block, and as an API-set namespace.
  checkRootValue(data, size);
  checkApiSetNamespace(data, size);
  return 0;
}
