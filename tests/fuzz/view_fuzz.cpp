// The image readers straight over the input's bytes as one contiguous view,
// with no file or mapping in between: far more runs a second, and every byte
// they may read is ordinary heap memory that AddressSanitizer watches.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/import_names.h"
#include "image/machine.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pe::ImageView view = pe::contiguousView(data, static_cast<uint32_t>(size));

  uint16_t machine = 0;
  readMachine(view, machine);
  pe::ImportNameList names;
  pe::collectImportNames(view, names);
  fuzz::readFunctionsAndExports(view);

  uint32_t rva = 0;
  uint32_t dataSize = 0;
  if (pe::findVersionResource(view, rva, dataSize)) {
    // A block's own length is 16 bits: no more of the data is ever used.
    std::vector<uint8_t> block(std::min<uint32_t>(dataSize, 0xFFFF));
    if (pe::readImageBytes(view, rva, block.data(), block.size())) {
      checkRootValue(block.data(), block.size());
    }
  }
  // The input itself as a version block.
  checkRootValue(data, size);
  return 0;
}
