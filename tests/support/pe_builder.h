// Builds small PE32 / PE32+ files for tests: chosen machine, sections and
// data directories, and import / delay-load tables naming chosen modules.
// The images are laid out as the system loader expects (file alignment
// 0x200, section alignment 0x1000), so Wine maps them as images too.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pe {

constexpr uint32_t kPeOffset = 0x40;  // where the builder puts the PE signature
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kDelayImportDirectory = 13;

struct Section {
  std::string name;                       // at most 8 bytes
  std::vector<uint8_t> data;              // the raw data, padded to the file alignment
  uint32_t virtualSize = 0;               // 0: the size of data
  uint32_t characteristics = 0x40000040;  // initialised data, readable
};

struct Image {
  uint16_t machine = 0x8664;
  bool pe32plus = true;
  bool dll = true;
  std::vector<Section> sections;  // placed one after another from RVA 0x1000
  std::array<uint32_t, 16> directoryRva{};
  std::array<uint32_t, 16> directorySize{};
  uint32_t directoryCount = 16;
};

// The RVA that buildPe gives section `index` of `image`.
uint32_t sectionRva(const Image& image, size_t index);

std::vector<uint8_t> buildPe(const Image& image);

// One name field of an import or delay-load descriptor.
struct NameField {
  enum Kind { Name, Raw, Unterminated } kind = Name;
  std::string name;  // Name, Unterminated: the bytes stored
  uint32_t raw = 0;  // Raw: the field's value as is (0 ends the directory)
};
NameField named(const std::string& name);
NameField rawField(uint32_t value);
// A name whose bytes run to the very end of the image, with no terminator.
NameField unterminated(const std::string& name);

struct ImportSpec {
  uint16_t machine = 0x8664;
  bool pe32plus = true;
  bool dll = true;
  // Each list is one directory; an empty list leaves that directory out. The
  // builder closes each with a zero descriptor.
  std::vector<NameField> imports;
  std::vector<NameField> delayImports;
};

// An image whose first section holds the two tables and their names.
Image importImage(const ImportSpec& plan);

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace pe
