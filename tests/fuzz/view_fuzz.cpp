// The image readers straight over the input's bytes as one contiguous view,
// and the input as an API-set namespace, with no file or mapping in between:
// far more runs a second, and every byte they may read is ordinary heap
// memory that AddressSanitizer watches. The same bytes read in blocks, as
// the Linux build reads a file, must give the readers what the contiguous
// view gives, wherever block edges fall in tables and names; and over
// regions the input places, overlapping as they may, every read gives the
// byte a read starting at that address gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/import_names.h"
#include "image/machine.h"
#include "pe/api_set_schema.h"
#include "pe/exports.h"
#include "pe/image_view.h"
#include "pe/imports.h"
#include "pe/little_endian.h"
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

// The input as a file read in blocks, at RVA = file offset.
pe::ImageView blockView(const uint8_t* data, size_t size) {
  pe::ImageView view;
  const auto bytes = static_cast<uint32_t>(size);
  view.regions.push_back({0, bytes, nullptr, bytes, 0});
  view.file = std::make_shared<pe::FileBlocks>();
  view.file->readLimit = pe::kFileReadLimit;
  view.file->read = [data, size](uint64_t offset, uint8_t* out, size_t count) {
    if (offset >= size) return size_t{0};
    const size_t got = std::min<size_t>(count, size - static_cast<size_t>(offset));
    std::memcpy(out, data + offset, got);
    return got;
  };
  view.base = pe::presentSpanAt(view, 0).bytes;
  return view;
}

// Three regions placed by the input's first bytes over the input itself,
// held in memory (`inMemory`) or read in blocks: one read from an address
// the input picks, of a length it picks, gives what reads of one byte give,
// and the file bytes alone read the same where they read.
void checkOneRegionRule(const uint8_t* data, size_t size, bool inMemory) {
  constexpr size_t kPlaced = 3 * 8 + 4;
  if (size < kPlaced) return;
  pe::ImageView view = inMemory ? pe::contiguousView(data, static_cast<uint32_t>(size)) : blockView(data, size);
  view.regions.clear();
  for (size_t i = 0; i < 3; ++i) {
    const uint8_t* at = data + i * 8;
    const uint32_t offset = pe::loadU16(at + 6) % static_cast<uint32_t>(size);
    const uint32_t present = std::min<uint32_t>(pe::loadU16(at + 4), static_cast<uint32_t>(size) - offset);
    view.regions.push_back({pe::loadU16(at), pe::loadU16(at + 2) + 1u, inMemory ? data + offset : nullptr,
                            inMemory ? present : pe::loadU16(at + 4), offset});
  }
  const uint64_t start = pe::loadU16(data + 24);
  const size_t count = pe::loadU16(data + 26) % 8192 + 1;
  std::vector<uint8_t> whole(count), present(count);
  const bool read = pe::readImageBytes(view, start, whole.data(), count);
  bool each = true;
  for (size_t i = 0; i < count && each; ++i) {
    uint8_t byte = 0;
    each = pe::readImageBytes(view, start + i, &byte, 1);
    if (each && read && byte != whole[i]) std::abort();
  }
  if (read != each || pe::imageHolds(view, start, count) != read) std::abort();
  if (read && pe::readPresentBytes(view, start, present.data(), count) && present != whole) std::abort();
  const pe::ImageSpan span = pe::presentSpanAt(view, start);
  if (read && span.size > 0 && !std::equal(span.bytes, span.bytes + std::min(span.size, count), whole.data()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pe::ImageView view = pe::contiguousView(data, static_cast<uint32_t>(size));

  uint16_t machine = 0;
  readMachine(pe::readImage(view), machine);
  pe::ImportNameList names;
  const pe::ReadStatus imports = pe::collectImportNames(pe::readImage(view), names);
  // No headers, or no directory: nothing can have been named.
  if ((imports == pe::ReadStatus::Headers || imports == pe::ReadStatus::Absent) && !names.empty()) std::abort();
  fuzz::readFunctionsAndExports(view);

  if (size > 0) {
    const pe::ImageView blocks = blockView(data, size);
    uint16_t blockMachine = 0;
    readMachine(pe::readImage(blocks), blockMachine);
    pe::ImportNameList blockNames;
    pe::collectImportNames(pe::readImage(blocks), blockNames);
    pe::ExportTable exports;
    pe::ExportTable blockExports;
    const pe::ReadStatus exported = pe::readExportTable(pe::readImage(view), exports);
    if (blockMachine != machine || blockNames != names || pe::readExportTable(pe::readImage(blocks), blockExports) != exported ||
        blockExports.nameText != exports.nameText || blockExports.slots != exports.slots)
      std::abort();
    for (const pe::FileBlock& block : blocks.file->blocks) {
      const uint64_t offset = block.index * pe::kFileBlockSize;
      if (offset > size || block.count > size - offset ||
          !std::equal(block.bytes.get(), block.bytes.get() + block.count, data + offset))
        std::abort();
    }
  }

  checkOneRegionRule(data, size, true);
  checkOneRegionRule(data, size, false);

  std::vector<uint8_t> block;
  if (pe::readVersionBlock(pe::readImage(view), block)) checkRootValue(block.data(), block.size());
  // The input itself as a version block, and as an API-set namespace.
  checkRootValue(data, size);
  checkApiSetNamespace(data, size);
  return 0;
}
