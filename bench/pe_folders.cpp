#include "bench/pe_folders.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// A resource section holding one version resource (type 16, ID 1, language
// 0x409) whose fixed record gives file version 1.0.0.`build`.
std::vector<uint8_t> versionResource(uint32_t sectionRva, uint16_t build) {
  constexpr uint32_t kNames = 0x18, kLanguages = 0x30, kDataEntry = 0x48, kData = 0x58;
  constexpr uint32_t kBlock = 92;  // VS_VERSIONINFO with its fixed record, no children
  std::vector<uint8_t> s(kData + kBlock, 0);
  auto table = [&](uint32_t at, uint32_t id, uint32_t target) {
    put16(s, at + 14, 1);  // one entry, by ID
    put32(s, at + 16, id);
    put32(s, at + 20, target);
  };
  table(0, 16, 0x80000000u | kNames);
  table(kNames, 1, 0x80000000u | kLanguages);
  table(kLanguages, 0x409, kDataEntry);
  put32(s, kDataEntry, sectionRva + kData);
  put32(s, kDataEntry + 4, kBlock);

  put16(s, kData, kBlock);
  put16(s, kData + 2, 52);
  const char16_t key[] = u"VS_VERSION_INFO";
  for (size_t i = 0; i < sizeof key / 2; ++i) put16(s, kData + 6 + 2 * i, key[i]);
  uint32_t fixed = kData + 40;
  put32(s, fixed, 0xFEEF04BDu);
  put32(s, fixed + 4, 0x00010000u);
  put32(s, fixed + 8, 0x00010000u);  // 1.0
  put32(s, fixed + 12, build);       // 0.build
  put32(s, fixed + 16, 0x00010000u);
  put32(s, fixed + 20, build);
  put32(s, fixed + 24, 0x3F);
  put32(s, fixed + 32, 0x00040004u);  // NT, Windows
  put32(s, fixed + 36, 2);            // a DLL
  return s;
}

pe::Image moduleImage(const std::vector<std::string>& imports, bool dll, uint16_t build) {
  pe::ImportSpec plan;
  plan.dll = dll;
  for (const std::string& name : imports) plan.imports.push_back(pe::named(name));
  pe::Image image = pe::importImage(plan);
  uint32_t rsrcRva = pe::sectionRva(image, image.sections.size());
  std::vector<uint8_t> rsrc = versionResource(rsrcRva, build);
  image.directoryRva[pe::kResourceDirectory] = rsrcRva;
  image.directorySize[pe::kResourceDirectory] = static_cast<uint32_t>(rsrc.size());
  image.sections.push_back({".rsrc", std::move(rsrc), 0, 0x40000040});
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
    pe::Image image = moduleImage(imports, i != 0, static_cast<uint16_t>(i));
    if (!pe::writeFile(dir + "/" + moduleName(i), pe::buildPe(image))) return false;
  }
  return true;
}

bool makeBigDllFolder(const std::string& dir, const std::string& dllName, uint32_t rawBytes) {
  if (!freshDirectory(dir)) return false;
  pe::Image app = moduleImage({dllName, "KERNEL32.dll"}, false, 1);
  if (!pe::writeFile(dir + "/app.exe", pe::buildPe(app))) return false;

  // The data section is built one file-alignment unit long, then its header
  // is given the full raw size and the file is stretched to hold it.
  pe::Image dll = moduleImage({"KERNEL32.dll"}, true, 2);
  std::vector<uint8_t> first(pe::kFileAlignment, 0xA5);
  dll.sections.push_back({".data", std::move(first), rawBytes, 0x40000040});
  std::vector<uint8_t> bytes = pe::buildPe(dll);
  size_t section = pe::kPeOffset + 24 + (bytes[pe::kPeOffset + 20] | (bytes[pe::kPeOffset + 21] << 8)) +
                   40 * (dll.sections.size() - 1);
  put32(bytes, section + 16, rawBytes);
  uint64_t end = uint64_t{get32(bytes, section + 20)} + rawBytes;
  std::string path = dir + "/" + dllName;
  if (!pe::writeFile(path, bytes)) return false;
  std::error_code ec;
  fs::resize_file(path, end, ec);
  return !ec;
}

}  // namespace bench
