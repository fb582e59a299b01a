// Writes small builder-made images into the directory given: a starting point
// for the fuzzers that already holds import, delay-load and version tables,
// so that mutations reach the readers' deeper paths at once. Each image is
// written twice: as a file, and laid out at its RVAs as Windows maps it, the
// form the readers see when fed the bytes as a contiguous view.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"

namespace {

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, static_cast<uint16_t>(v));
  put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// A resource section with one version resource (type 16, ID 1, one language)
// whose block carries file version 1.2.3.4.
pe::Image versionImage() {
  constexpr uint32_t kSubdirectory = 0x80000000u;
  constexpr uint32_t kNames = 0x18, kLanguages = 0x30, kDataEntry = 0x48, kBlock = 0x58;
  constexpr uint16_t kBlockSize = 92;
  pe::Image image;
  image.sections.push_back({".rsrc", std::vector<uint8_t>(kBlock + kBlockSize, 0), 0, 0x40000040});
  uint32_t rva = pe::sectionRva(image, 0);
  std::vector<uint8_t>& s = image.sections[0].data;
  put16(s, 14, 1);
  put32(s, 16, 16), put32(s, 20, kSubdirectory | kNames);
  put16(s, kNames + 14, 1);
  put32(s, kNames + 16, 1), put32(s, kNames + 20, kSubdirectory | kLanguages);
  put16(s, kLanguages + 14, 1);
  put32(s, kLanguages + 16, 0x409), put32(s, kLanguages + 20, kDataEntry);
  put32(s, kDataEntry, rva + kBlock), put32(s, kDataEntry + 4, kBlockSize);
  put16(s, kBlock, kBlockSize), put16(s, kBlock + 2, 52);
  const char16_t key[] = u"VS_VERSION_INFO";
  for (size_t i = 0; i < 16; ++i) put16(s, kBlock + 6 + 2 * i, static_cast<uint16_t>(key[i]));
  put32(s, kBlock + 40, 0xFEEF04BD);
  put32(s, kBlock + 48, 0x00010002), put32(s, kBlock + 52, 0x00030004);
  image.directoryRva[pe::kResourceDirectory] = rva;
  image.directorySize[pe::kResourceDirectory] = kBlock + kBlockSize;
  return image;
}

// The file's headers, then each section's data at its RVA.
std::vector<uint8_t> laidOut(const pe::Image& image, const std::vector<uint8_t>& file) {
  size_t rawData = 0;
  for (const pe::Section& s : image.sections) {
    rawData += (s.data.size() + pe::kFileAlignment - 1) / pe::kFileAlignment * pe::kFileAlignment;
  }
  std::vector<uint8_t> view(pe::sectionRva(image, image.sections.size()), 0);
  std::copy_n(file.begin(), file.size() - rawData, view.begin());
  for (size_t i = 0; i < image.sections.size(); ++i) {
    const std::vector<uint8_t>& data = image.sections[i].data;
    std::copy(data.begin(), data.end(), view.begin() + pe::sectionRva(image, i));
  }
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);

  pe::ImportSpec both;
  both.imports = {pe::named("KERNEL32.dll"), pe::named("API-MS-Win-Core-Synch-L1-2-0.dll"),
                  pe::named("caf\xC3\xA9.dll")};
  both.delayImports = {pe::named("kernel32.dll"), pe::named("ext-ms-win-x.dll")};
  pe::ImportSpec legacy = both;
  legacy.machine = 0x014C;
  legacy.pe32plus = false;
  pe::ImportSpec odd;
  odd.imports = {pe::named("a.dll"), pe::named(""), pe::rawField(0x7FFFFFF0), pe::named("b.dll")};
  odd.delayImports = {pe::named("c.dll"), pe::unterminated("tail.dll")};
  pe::ImportSpec delayOnly;
  delayOnly.machine = 0xAA64;
  delayOnly.delayImports = {pe::named("d.dll")};

  const struct {
    const char* name;
    pe::Image image;
  } seeds[] = {
      {"both.dll", pe::importImage(both)},
      {"legacy.dll", pe::importImage(legacy)},
      {"odd.dll", pe::importImage(odd)},
      {"delay_only.dll", pe::importImage(delayOnly)},
      {"version.dll", versionImage()},
  };
  for (const auto& seed : seeds) {
    std::vector<uint8_t> file = pe::buildPe(seed.image);
    std::filesystem::path name = out / seed.name;
    std::filesystem::path view = name;
    view += ".view";
    if (!pe::writeFile(name, file) || !pe::writeFile(view, laidOut(seed.image, file))) {
      std::fprintf(stderr, "cannot write into %s\n", out.c_str());
      return 1;
    }
  }
  return 0;
}
