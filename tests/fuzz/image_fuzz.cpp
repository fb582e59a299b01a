// Arbitrary bytes as a module file: mapping, machine type, imported names and
// what the walk does with each name; and the same bytes as an API-set schema
// file, read and asked for contracts and hosts. Besides the sanitizers' own reports it
// stops on what they cannot see in a file mapping: a view region that points
// outside the file, and a descriptor or a mapping left behind.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
#include "tests/fuzz/function_readers.h"
#include "tests/fuzz/scratch_file.h"

namespace {

// The lowest free descriptor: it moves only when one is left open.
int lowestFreeDescriptor() {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd;
}

// Whether `region`, served from memory, holds the file's bytes: the headers
// from the start of the file; a section, or a piece of one (the export
// section may be cut in pieces), from its raw data on.
bool copyMatchesFile(const pe::ImageRegion& region, bool first, const uint8_t* data, size_t fileSize) {
  auto matchesAt = [&](uint64_t offset) {
    return offset <= fileSize && region.byteCount <= fileSize - offset &&
           std::equal(region.bytes, region.bytes + region.byteCount, data + offset);
  };
  if (first) return region.rva == 0 && matchesAt(0);
  const pe::ImageView file = pe::contiguousView(data, static_cast<uint32_t>(fileSize));
  pe::Headers headers;
  if (!pe::parseHeaders(file, headers)) return false;
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    pe::SectionHeader section;
    if (pe::readSectionHeader(file, headers, i, section) && region.rva >= section.rva &&
        matchesAt(uint64_t{section.rawOffset} + (region.rva - section.rva)))
      return true;
  }
  return false;
}

// Where the mapping that begins at `base` ends, from the process's own list
// of mappings. Memory the process keeps for itself may lie just past it, so
// only the mapping's true extent tells mapped bytes from copied ones.
uintptr_t mappingEnd(const uint8_t* base) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  std::string maps;
  char chunk[65536];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) maps.append(chunk, static_cast<size_t>(got));
  close(fd);
  for (size_t line = 0; line < maps.size();) {
    char* next = nullptr;
    const uintptr_t start = std::strtoull(maps.c_str() + line, &next, 16);
    if (start == reinterpret_cast<uintptr_t>(base) && *next == '-') return std::strtoull(next + 1, nullptr, 16);
    const size_t end = maps.find('\n', line);
    line = end == std::string::npos ? maps.size() : end + 1;
  }
  std::abort();  // the view's own mapping is not there
}

// Mapped bytes reach the readers only through regions, so regions inside
// the file keep every read inside the mapping; a region served from memory
// must hold the file's own bytes. Gives how far the mapped ones reach.
size_t checkRegionsInsideFile(const pe::ImageView& view, const uint8_t* data, size_t fileSize) {
  const auto base = reinterpret_cast<uintptr_t>(view.base);
  const uintptr_t end = mappingEnd(view.base);
  size_t extent = 0;
  for (const pe::ImageRegion& r : view.regions) {
    if (r.bytes == nullptr) continue;
    const auto at = reinterpret_cast<uintptr_t>(r.bytes);
    if (at < base || at >= end) {
      if (!copyMatchesFile(r, &r == &view.regions.front(), data, fileSize)) std::abort();
      continue;
    }
    if (at - base > fileSize || fileSize - (at - base) < r.byteCount) std::abort();
    extent = std::max(extent, static_cast<size_t>(at - base) + r.byteCount);
  }
  return extent;
}

// No page of the view's `extent` from `base` may stay mapped once released.
void checkUnmapped(const uint8_t* base, size_t extent) {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  unsigned char resident = 0;
  for (size_t at = 0; at < extent; at += page) {
    if (mincore(const_cast<uint8_t*>(base) + at, page, &resident) == 0) std::abort();
  }
}

// A cursor going through the view in order serves what the bounds-checked
// reads give, at and around each region's edges.
void checkCursor(const pe::ImageView& view) {
  std::vector<uint64_t> edges;
  for (const pe::ImageRegion& r : view.regions) {
    for (uint64_t edge : {uint64_t{r.rva}, uint64_t{r.rva} + std::min(r.byteCount, r.size)}) {
      for (uint64_t at = edge > 8 ? edge - 8 : 0; at <= edge + 2; ++at) edges.push_back(at);
    }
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
  for (const std::string& name : importedNames) names.push_back(utf8ToWide(name));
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
  // Half the inputs are read through mapped pages alone, half with the
  // directory sections read into memory.
  const platform::DirectorySet walked = size > 0 && (data[size - 1] & 1) != 0 ? platform::kAllDirectories : 0;
  if (platform::mapImage(file.path, image, walked)) {
    size_t extent = checkRegionsInsideFile(image.view, data, size);
    checkCursor(image.view);
    uint16_t machine = 0;
    readMachine(image.view, machine);
    (void)machineName(machine);
    pe::collectImportNames(image.view, names);
    fuzz::readFunctionsAndExports(image.view);
    const uint8_t* base = image.view.base;
    platform::unmapImage(image);
    checkUnmapped(base, extent);

    for (const std::string& name : names) {
      std::string folded = pe::asciiLower(name);
      if (folded.size() != name.size()) std::abort();
      (void)isApiSetName(folded);
      std::wstring wide = utf8ToWide(name);
      if (wide.empty() || wide.find(L'\0') != std::wstring::npos) std::abort();
    }
  }
  checkApiSetSchema(file.path, names);
  if (lowestFreeDescriptor() != freeBefore) std::abort();
  return 0;
}
