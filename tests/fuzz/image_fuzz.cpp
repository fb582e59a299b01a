// Arbitrary bytes as a module file: mapping, machine type, imported names and
// what the walk does with each name; and the same bytes as an API-set schema
// file, read and asked for contracts and hosts. Besides the sanitizers' own reports it
// stops on what they cannot see: a view region outside the file, a block
// whose bytes are not the file's, and a descriptor or blocks left behind.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/api_set_file.h"
#include "image/import_names.h"
#include "image/machine.h"
#include "pe/ascii_fold.h"
#include "pe/headers.h"
#include "pe/image_view.h"
#include "pe/imports.h"
#include "platform/mapped_image.h"
#include "platform/text.h"
#include "tests/fuzz/function_readers.h"
#include "tests/fuzz/scratch_file.h"

namespace {

// The lowest free descriptor: it moves only when one is left open.
int lowestFreeDescriptor() {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd;
}

// The file bytes of every region lie in the file (a region of none, a
// section with no raw data, may name any offset: it is never read), and
// every block the view read holds the file's own bytes at its offset: the
// readers see nothing but the file.
void checkReadsInsideFile(const pe::ImageView& view, const uint8_t* data, size_t fileSize) {
  if (view.file == nullptr) std::abort();
  for (const pe::ImageRegion& r : view.regions) {
    const uint64_t present = std::min(r.byteCount, r.size);
    if (r.bytes != nullptr || (present > 0 && (r.fileOffset > fileSize || present > fileSize - r.fileOffset)))
      std::abort();
  }
  uint64_t read = 0;
  for (const pe::FileBlock& block : view.file->blocks) {
    const uint64_t offset = block.index * pe::kFileBlockSize;
    if (offset > fileSize || block.count > fileSize - offset ||
        !std::equal(block.bytes.get(), block.bytes.get() + block.count, data + offset))
      std::abort();
    read += pe::kFileBlockSize;
  }
  if (read > pe::kFileReadLimit) std::abort();
}

// A cursor going through the view in order serves what the bounds-checked
// reads give, at and around each region's edges.
void checkCursor(const pe::ImageView& view) {
  std::vector<uint64_t> edges;
  auto around = [&edges](uint64_t edge) {
    for (uint64_t at = edge > 8 ? edge - 8 : 0; at <= edge + 2; ++at) edges.push_back(at);
  };
  for (const pe::ImageRegion& r : view.regions) {
    const uint64_t present = std::min(r.byteCount, r.size);
    around(r.rva);
    around(uint64_t{r.rva} + present);
    // Where the region's first blocks end.
    uint64_t block = pe::kFileBlockSize - r.fileOffset % pe::kFileBlockSize;
    for (int i = 0; i < 4 && block < present; ++i, block += pe::kFileBlockSize) around(r.rva + block);
  }
  std::sort(edges.begin(), edges.end());
  pe::ImageCursor cursor{&view, {}};
  for (uint64_t rva : edges) {
    uint8_t read[8];
    for (size_t count : {size_t{2}, size_t{8}}) {
      const uint8_t* served = pe::cursorBytes(cursor, rva, count);
      if (served != nullptr &&
          (!pe::readImageBytes(view, rva, read, count) || !std::equal(served, served + count, read)))
        std::abort();
    }
    std::string_view text;
    std::string readText;
    if (pe::cursorString(cursor, rva, text) && (!pe::readImageString(view, rva, readText) || text != readText))
      std::abort();
  }
}

// The file as the system directory's schema: read as a file, never mapped;
// each lookup keeps to the section, and a host is never empty text.
void checkApiSetSchema(const std::wstring& path, const pe::ImportNameList& importedNames) {
  pe::ApiSetSchema schema;
  if (!loadApiSetSchema(path, schema)) return;
  if (schema.version != 2 && schema.version != 4 && schema.version != 6) std::abort();
  std::vector<std::wstring> names = {L"api-ms-win-crt-runtime-l1-1-0.dll", L"API-MS-WIN-CORE-SYNCH-L1-2-0.DLL",
                                     L"ext-ms-win-gdi-draw-l1-1-0.dll", L"api-", L"api-ms-win-core-path-l1-1-0"};
  for (const std::string& name : importedNames) names.push_back(platform::utf8ToWide(name));
  for (const std::wstring& name : names) {
    for (const wchar_t* importer : {L"app.exe", L"kernel32.dll", L""}) {
      std::wstring host;
      const pe::ApiSetAnswer answer = resolveContract(schema, name, importer, host);
      if ((answer == pe::ApiSetAnswer::Host) == host.empty()) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ScratchFile file(data, size);
  int freeBefore = lowestFreeDescriptor();

  pe::ImportNameList names;
  platform::MappedImage image;
  if (platform::mapImage(file.path, image)) {
    checkCursor(image.view);
    uint16_t machine = 0;
    readMachine(pe::readImage(image.view), machine);
    (void)machineName(machine);
    pe::collectImportNames(pe::readImage(image.view), names);
    fuzz::readFunctionsAndExports(image.view);
    checkReadsInsideFile(image.view, data, size);
    const std::weak_ptr<pe::FileBlocks> blocks = image.view.file;
    platform::unmapImage(image);
    if (!blocks.expired()) std::abort();  // a view's blocks go with it

    for (const std::string& name : names) {
      std::string folded = pe::asciiLower(name);
      if (folded.size() != name.size()) std::abort();
      (void)isApiSetName(folded);
      std::wstring wide = platform::utf8ToWide(name);
      if (wide.empty() || wide.find(L'\0') != std::wstring::npos) std::abort();
    }
  }
  checkApiSetSchema(file.path, names);
  if (lowestFreeDescriptor() != freeBefore) std::abort();
  return 0;
}
