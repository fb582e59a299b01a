#include "bench/pe_folders.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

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
  std::snprintf(name, sizeof name, index == 0 ? "m%05d.exe" : "m%05d.dll", index);
  return name;
}

bool freshDirectory(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  return fs::create_directories(dir, ec);
}

}  // namespace

bool makeTreeFolder(const std::string& dir, int modules, int k) {
  if (!freshDirectory(dir)) return false;
  for (int i = 0; i < modules; ++i) {
    std::vector<std::string> imports;
    for (int j = 1; j <= k; ++j) {
      imports.push_back(moduleName(static_cast<int>((int64_t{k} * i + j) % modules)));
    }
    imports.push_back("KERNEL32.dll");
    pe_builder::Image image = moduleImage(imports, i != 0, static_cast<uint16_t>(i));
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
  dll.sections.push_back({".data", std::move(first), rawBytes, 0x40000040});
  std::vector<uint8_t> bytes = pe_builder::buildPe(dll);
  size_t section = pe_builder::sectionHeaderAt(bytes, dll.sections.size() - 1);
  pe_builder::put32(bytes, section + 16, rawBytes);
  uint64_t end = uint64_t{pe_builder::get32(bytes, section + 20)} + rawBytes;
  std::string path = dir + "/" + dllName;
  if (!pe_builder::writeFile(path, bytes)) return false;
  std::error_code ec;
  fs::resize_file(path, end, ec);
  return !ec;
}

bool writeImporter(const std::string& path, const std::vector<std::string>& names) {
  return pe_builder::writeFile(path, pe_builder::buildPe(moduleImage(names, false, 1)));
}

}  // namespace bench
