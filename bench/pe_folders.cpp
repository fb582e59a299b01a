/*
 * Writes synthetic program folders and single EXEs for the benchmark by building PE images in
 * memory with the tests' pe_builder and writing them out. Each make function first empties and
 * recreates its folder through freshDirectory, then writes files one by one. It returns false at
 * the first file that fails, leaving the folder partly filled. writeSharedNameImporter lays out
 * its one section byte by byte instead of through an import plan.
 */
#include "bench/pe_folders.h"

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "pe/records.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

// Each tree module exports this many functions, at ordinals 1 to 16; every function number below
// is taken modulo it.
constexpr int kExportsPerModule = 16;

pe_builder::Image moduleImage(const std::vector<std::string>& imports, bool dll, uint16_t build) {
  pe_builder::ImportSpec plan;
  plan.dll = dll;
  for (const std::string& name : imports) plan.imports.push_back(pe_builder::named(name));
  pe_builder::Image image = pe_builder::importImage(plan);
  pe_builder::addVersionResource(image,
                                 pe_builder::versionBlock(0x00010000, build));  // 1.0.0.build
  return image;
}

std::string moduleName(int index) {
  char name[32];
  // Index 0 is the only EXE; five digits keep names sorting in index order up to 99999.
  std::snprintf(name, sizeof name, index == 0 ? "m%05d.exe" : "m%05d.dll", index);
  return name;
}

// Function `function` of module `index`, exported at ordinal function + 1;
// the names sort in function order, so the function is also its hint.
std::string exportName(int index, int function) {
  char name[32];
  std::snprintf(name, sizeof name, "m%05d_Function%02d", index, function);
  return name;
}

// Module `index` of a tree folder of `modules`, each importing `k` of them.
pe_builder::Image treeModuleImage(int index, int modules, int k) {
  pe_builder::ModulePlan plan;
  plan.dll = index != 0;
  for (int j = 1; j <= k; ++j) {
    // Computed in 64 bits so k*index cannot overflow int. With 100 modules and k = 3, module 0
    // imports 1 to 3, and module 40 imports 121 to 123 mod 100, that is 21 to 23.
    const int target = static_cast<int>((int64_t{k} * index + j) % modules);
    pe_builder::ModuleImport imported{moduleName(target), {}, false};
    // Steps 0, 5 and 11 pick three distinct functions of the target; module 2 with j = 1 takes
    // functions 3, 8 and 14, each hinted at its own number.
    for (int step : {0, 5, 11}) {
      const int function = (index + j + step) % kExportsPerModule;
      imported.functions.push_back(
          pe_builder::byName(exportName(target, function), static_cast<uint16_t>(function)));
    }
    // Offset 7 is none of the named steps, so the ordinal names a fourth function: for module 2
    // with j = 1 it is function 10, at ordinal 11.
    imported.functions.push_back(
        pe_builder::byOrdinal(static_cast<uint16_t>((index + j + 7) % kExportsPerModule + 1)));
    plan.imports.push_back(std::move(imported));
  }
  // HeapAlloc is forwarded to ntdll in Wine's kernel32.
  plan.imports.push_back({"KERNEL32.dll",
                          {pe_builder::byName("CloseHandle"), pe_builder::byName("GetLastError"),
                           pe_builder::byName("HeapAlloc")},
                          false});
  for (int f = 0; f < kExportsPerModule; ++f) {
    plan.exports.push_back({static_cast<uint32_t>(f + 1), exportName(index, f), std::string()});
  }
  pe_builder::Image image = pe_builder::moduleImage(plan);
  pe_builder::addVersionResource(
      image, pe_builder::versionBlock(0x00010000, static_cast<uint16_t>(index)));  // 1.0.0.index
  return image;
}

// remove_all errors are ignored, but create_directories reports false when the folder still
// exists, so a folder that could not be cleared fails too.
bool freshDirectory(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  return fs::create_directories(dir, ec);
}

bool writeEmptyFiles(const std::string& dir, const char* pattern, int count) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, pattern, i);
    if (!std::ofstream(dir + "/" + name)) return false;
  }
  return true;
}

}  // namespace

bool makeTreeFolder(const std::string& dir, int modules, int k) {
  if (!freshDirectory(dir)) return false;
  for (int i = 0; i < modules; ++i) {
    pe_builder::Image image = treeModuleImage(i, modules, k);
    if (!pe_builder::writeFile(dir + "/" + moduleName(i), pe_builder::buildPe(image))) return false;
  }
  return true;
}

bool makeBigDllFolder(const std::string& dir, const std::string& dllName, uint32_t rawBytes) {
  if (!freshDirectory(dir)) return false;
  pe_builder::Image app = moduleImage({dllName, "KERNEL32.dll"}, false, 1);
  if (!pe_builder::writeFile(dir + "/app.exe", pe_builder::buildPe(app))) return false;

  // The data section is built one file-alignment unit long, then its header
  // is given the full raw size and the file is stretched to hold it.
  pe_builder::Image dll = moduleImage({"KERNEL32.dll"}, true, 2);
  std::vector<uint8_t> first(pe_builder::kFileAlignment, 0xA5);
  // Only one alignment unit of 0xA5 bytes is held in memory, whatever rawBytes is.
  dll.sections.push_back({".data", std::move(first), rawBytes, 0x40000040});
  std::vector<uint8_t> bytes = pe_builder::buildPe(dll);
  size_t section = pe_builder::sectionHeaderAt(bytes, dll.sections.size() - 1);
  pe_builder::put32(bytes, section + offsetof(pe::SectionHeaderRecord, rawSize), rawBytes);
  // The end is summed in 64 bits because a raw offset plus a raw size near 4 GiB can pass 32 bits.
  uint64_t end = uint64_t{pe_builder::get32(bytes, section + offsetof(pe::SectionHeaderRecord, rawOffset))} + rawBytes;
  std::string path = dir + "/" + dllName;
  if (!pe_builder::writeFile(path, bytes)) return false;
  std::error_code ec;
  fs::resize_file(path, end, ec);
  return !ec;
}

bool writeImporter(const std::string& path, const std::vector<std::string>& names) {
  return pe_builder::writeFile(path, pe_builder::buildPe(moduleImage(names, false, 1)));
}

bool writeSharedNameImporter(const std::string& path, uint32_t fileBytes, bool shifted) {
  constexpr uint32_t kHeaders = pe_builder::kFileAlignment;  // with one section
  constexpr uint32_t kBeyondLongest = 512;  // every shifted name is longer than a path
  // Below the headers plus one page, the section is kept at 4096 bytes, so the file can be larger
  // than asked.
  const uint32_t sectionBytes = fileBytes > kHeaders + 4096 ? fileBytes - kHeaders : 4096;
  // A descriptor and one byte of string each, the rest and a terminator;
  // the directory ends with a zero descriptor.
  constexpr uint32_t kDescriptor = sizeof(pe::ImportDescriptorRecord);
  // Largest count with descriptors*(D+1) + D + 512 + 1 <= sectionBytes. If D is 20, 4096 bytes
  // give 169 descriptors, the string at 3400, 681 letters and 4082 bytes used.
  const uint32_t descriptors = (sectionBytes - kBeyondLongest - kDescriptor - 1) / (kDescriptor + 1);
  const uint32_t stringLength = descriptors + kBeyondLongest;
  const uint32_t stringAt = kDescriptor * (descriptors + 1);

  pe_builder::Image image;
  image.dll = false;
  std::vector<uint8_t> bytes(stringAt + stringLength + 1, 0);
  image.sections.push_back({".idata", std::move(bytes), 0, 0xC0000040});
  const uint32_t base = pe_builder::sectionRva(image, 0);
  std::vector<uint8_t>& data = image.sections[0].data;
  // A fixed-seed 64-bit generator, so every build writes the same lowercase letters, each taken
  // from the high bits of a step.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (uint32_t i = 0; i < stringLength; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    data[stringAt + i] = static_cast<uint8_t>('a' + (state >> 33) % 26);
  }
  for (uint32_t i = 0; i < descriptors; ++i) {
    pe_builder::put32(data, kDescriptor * i + offsetof(pe::ImportDescriptorRecord, nameRva),
                      base + stringAt + (shifted ? i : 0));
  }
  image.directoryRva[pe_builder::kImportDirectory] = base;
  // The directory covers the descriptors and the zero one, not the string.
  image.directorySize[pe_builder::kImportDirectory] = stringAt;
  return pe_builder::writeFile(path, pe_builder::buildPe(image));
}

bool makeAliasFolder(const std::string& dir, int aliases) {
  if (!freshDirectory(dir)) return false;
  pe_builder::Image dll = moduleImage({"KERNEL32.dll"}, true, 2);
  if (!pe_builder::writeFile(dir + "/real.dll", pe_builder::buildPe(dll))) return false;
  std::vector<std::string> names = {"real.dll"};
  for (int i = 1; i <= aliases; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "alias%03d.dll", i);
    std::error_code ec;
    // The link's target is relative, so it names the real.dll beside the link wherever the folder
    // sits.
    fs::create_symlink("real.dll", dir + "/" + name, ec);
    if (ec) return false;
    names.push_back(name);
  }
  return writeImporter(dir + "/app.exe", names);
}

bool makeCrowdedFolder(const std::string& dir, int entries, int missing) {
  if (!freshDirectory(dir)) return false;
  std::vector<std::string> names;
  for (int i = 0; i < missing; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "absent%05d.dll", i);
    names.push_back(name);
  }
  // app.exe counts as one entry, hence entries - 1 fillers; the absent names are never written.
  return writeImporter(dir + "/app.exe", names) &&
         writeEmptyFiles(dir, "filler%05d.dat", entries - 1);
}

bool makeFilledFolder(const std::string& dir, int entries) {
  return freshDirectory(dir) && writeEmptyFiles(dir, "entry%05d.dat", entries);
}

}  // namespace bench
