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

namespace pe_builder {

constexpr uint32_t kPeOffset = 0x40;  // where the builder puts the PE signature
constexpr uint32_t kFileHeaderAt = kPeOffset + 4;
constexpr uint32_t kOptionalHeaderAt = kPeOffset + 24;
constexpr uint32_t kImageSizeAt = kOptionalHeaderAt + 56;  // SizeOfImage
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kExportDirectory = 0;
constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kDelayImportDirectory = 13;

// Little-endian stores into a byte buffer (the buffer must hold them).
void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value);
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void put64(std::vector<uint8_t>& bytes, size_t at, uint64_t value);
uint32_t get32(const std::vector<uint8_t>& bytes, size_t at);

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

// A module with function imports and an export directory.
struct FunctionImport {
  std::string name;  // empty: by ordinal
  uint16_t ordinal = 0;
  uint16_t hint = 0;
};
FunctionImport byName(const std::string& name, uint16_t hint = 0);
FunctionImport byOrdinal(uint16_t ordinal);

struct ModuleImport {
  std::string module;
  std::vector<FunctionImport> functions;
  bool delayed = false;
};

struct Export {
  uint32_t ordinal = 0;   // at least the plan's ordinal base
  std::string name;       // empty: by ordinal only
  std::string forwarder;  // empty: a function of this module
};

struct ModulePlan {
  uint16_t machine = 0x8664;
  bool pe32plus = true;
  bool dll = true;
  std::vector<ModuleImport> imports;  // ordinary and delay-load descriptors, in this order
  uint32_t ordinalBase = 1;
  std::vector<Export> exports;  // none: no export directory
};

// An image whose one section holds the descriptors, their functions and the
// export directory (names sorted, as linkers store them).
Image moduleImage(const ModulePlan& plan);

// A VS_VERSIONINFO block of 92 bytes: header, key, and a fixed record giving
// the file and product version `ms`.`ls` (each major << 16 | minor, build <<
// 16 | revision), with no children.
std::vector<uint8_t> versionBlock(uint32_t ms, uint32_t ls);

// Adds a resource section holding `block` as the one version resource (type
// 16, ID `id`, language 0x409), and points the resource directory at it.
void addVersionResource(Image& image, const std::vector<uint8_t>& block, uint32_t id = 1);
// The same for any one resource: `data` as type `type`, ID `id`.
void addResource(Image& image, uint32_t type, uint32_t id, const std::vector<uint8_t>& data);

// Where the section table entry of section `index` lies in a built file.
size_t sectionHeaderAt(const std::vector<uint8_t>& file, size_t index);

// The built file as the loader lays it out: headers, then each section's
// data at its RVA, SizeOfImage bytes in all.
std::vector<uint8_t> loadedLayout(const std::vector<uint8_t>& file);

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace pe_builder

namespace pe_builder {

// A built file whose import descriptors name `modules` in turn and all share
// the lookup table of the first, which holds the ordinals 1 to `ordinals`:
// a small image that names its functions once per descriptor.
std::vector<uint8_t> sharedTableImage(const std::vector<std::string>& modules, uint16_t ordinals);

}  // namespace pe_builder
