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

#include "tests/support/api_set_builder.h"
#include "tests/support/pe_builder.h"

namespace {

// One version resource whose block carries file version 1.2.3.4.
pe_builder::Image versionImage() {
  pe_builder::Image image;
  pe_builder::addVersionResource(image, pe_builder::versionBlock(0x00010002, 0x00030004));
  return image;
}

// The file's headers, then each section's data at its RVA.
std::vector<uint8_t> laidOut(const pe_builder::Image& image, const std::vector<uint8_t>& file) {
  size_t rawData = 0;
  for (const pe_builder::Section& s : image.sections) {
    rawData += (s.data.size() + pe_builder::kFileAlignment - 1) / pe_builder::kFileAlignment *
               pe_builder::kFileAlignment;
  }
  std::vector<uint8_t> view(pe_builder::sectionRva(image, image.sections.size()), 0);
  std::copy_n(file.begin(), file.size() - rawData, view.begin());
  for (size_t i = 0; i < image.sections.size(); ++i) {
    const std::vector<uint8_t>& data = image.sections[i].data;
    std::copy(data.begin(), data.end(), view.begin() + pe_builder::sectionRva(image, i));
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

  pe_builder::ImportSpec both;
  both.imports = {pe_builder::named("KERNEL32.dll"),
                  pe_builder::named("API-MS-Win-Core-Synch-L1-2-0.dll"),
                  pe_builder::named("caf\xC3\xA9.dll")};
  both.delayImports = {pe_builder::named("kernel32.dll"), pe_builder::named("ext-ms-win-x.dll")};
  pe_builder::ImportSpec legacy = both;
  legacy.machine = 0x014C;
  legacy.pe32plus = false;
  pe_builder::ImportSpec odd;
  odd.imports = {pe_builder::named("a.dll"), pe_builder::named(""),
                 pe_builder::rawField(0x7FFFFFF0), pe_builder::named("b.dll")};
  odd.delayImports = {pe_builder::named("c.dll"), pe_builder::unterminated("tail.dll")};
  pe_builder::ImportSpec delayOnly;
  delayOnly.machine = 0xAA64;
  delayOnly.delayImports = {pe_builder::named("d.dll")};

  const struct {
    const char* name;
    pe_builder::Image image;
  } seeds[] = {
      {"both.dll", pe_builder::importImage(both)},
      {"legacy.dll", pe_builder::importImage(legacy)},
      {"odd.dll", pe_builder::importImage(odd)},
      {"delay_only.dll", pe_builder::importImage(delayOnly)},
      {"version.dll", versionImage()},
  };
  for (const auto& seed : seeds) {
    std::vector<uint8_t> file = pe_builder::buildPe(seed.image);
    std::filesystem::path name = out / seed.name;
    std::filesystem::path view = name;
    view += ".view";
    if (!pe_builder::writeFile(name, file) ||
        !pe_builder::writeFile(view, laidOut(seed.image, file))) {
      std::fprintf(stderr, "cannot write into %s\n", out.c_str());
      return 1;
    }
  }
  // API-set schema files of each version, with exceptions and an empty host.
  const std::vector<api_set_builder::Contract> contracts = {
      api_set_builder::contract("api-ms-win-crt-runtime-l1-1-0", "ucrtbase.dll"),
      {"api-ms-win-core-synch-l1-2-0", {{"", "kernel32.dll"}, {"kernel32.dll", "kernelbase.dll"}}},
      api_set_builder::contract("ext-ms-win-gdi-draw-l1-1-0", "")};
  for (uint32_t version : {2u, 4u, 6u}) {
    // As a file, and as the section's data alone for the readers fed bytes.
    const std::vector<uint8_t> section = api_set_builder::buildSchema(version, contracts);
    const std::string name = "apisetschema" + std::to_string(version);
    if (!pe_builder::writeFile(out / (name + ".dll"), api_set_builder::schemaFile(section)) ||
        !pe_builder::writeFile(out / (name + ".apiset"), section)) {
      std::fprintf(stderr, "cannot write into %s\n", out.c_str());
      return 1;
    }
  }
  return 0;
}
