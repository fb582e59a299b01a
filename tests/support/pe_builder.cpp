/*
 * Builds small PE files in memory for tests. Image describes the machine, the format, the data
 * directories and the sections; buildPe writes the headers, places each section's raw data at file
 * alignment and gives it the RVA that sectionRva computes from the sections ahead of it.
 * addResource, importImage and moduleImage all ask sectionRva for a section's RVA while building,
 * before buildPe runs, so the set of sections and sizes they assume must match the final Image.
 * loadedLayout turns a built file into its memory layout, and sharedTableImage edits a built file
 * so several import descriptors share one thunk table.
 */
#include "tests/support/pe_builder.h"

#include <algorithm>
#include <fstream>
#include <utility>

namespace pe_builder {
namespace {

// alignment must be non-zero; an exact multiple stays as is, and 0x1F9 aligned to 0x200 gives
// 0x200.
uint32_t alignUp(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// A zero virtualSize means the section's size in memory is its raw data length.
uint32_t virtualExtent(const Section& s) {
  return s.virtualSize != 0 ? s.virtualSize : static_cast<uint32_t>(s.data.size());
}

// Fixed part of 112 bytes for PE32+ or 96 for PE32, plus 8 bytes (RVA and size) per data
// directory.
uint32_t optionalHeaderSize(const Image& image) {
  return (image.pe32plus ? 112u : 96u) + 8u * image.directoryCount;
}

// The 24 bytes are the 4-byte signature and the 20-byte file header; each section header is 40
// bytes, and the sum is rounded up to file alignment.
uint32_t headersSize(const Image& image) {
  uint32_t end = kPeOffset + 24 + optionalHeaderSize(image) +
                 40u * static_cast<uint32_t>(image.sections.size());
  return alignUp(end, kFileAlignment);
}

}  // namespace

// Little-endian; vector::at throws std::out_of_range rather than growing the buffer, so every
// caller must size the buffer first.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, static_cast<uint16_t>(v));
  put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  put32(b, at, static_cast<uint32_t>(v));
  put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
         (static_cast<uint32_t>(b.at(at + 2)) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}

std::vector<uint8_t> versionBlock(uint32_t ms, uint32_t ls) {
  constexpr uint16_t kBlockSize = 92;
  // 40 follows from a 6-byte header and 32 bytes of key, padded to a 4-byte boundary.
  constexpr uint32_t kFixed = 40;  // after the header, the key and padding
  std::vector<uint8_t> b(kBlockSize, 0);
  put16(b, 0, kBlockSize);
  put16(b, 2, 52);  // the fixed record's length
  const char16_t key[] = u"VS_VERSION_INFO";
  // The 16 units copied include the key's terminating zero.
  for (size_t i = 0; i < 16; ++i) put16(b, 6 + 2 * i, static_cast<uint16_t>(key[i]));
  put32(b, kFixed, 0xFEEF04BD);
  put32(b, kFixed + 4, 0x00010000);  // record version 1.0
  // File and product version both take ms and ls.
  put32(b, kFixed + 8, ms), put32(b, kFixed + 12, ls);
  put32(b, kFixed + 16, ms), put32(b, kFixed + 20, ls);
  put32(b, kFixed + 24, 0x3F);        // flags mask
  put32(b, kFixed + 32, 0x00040004);  // NT, Windows
  put32(b, kFixed + 36, 2);           // a DLL
  return b;
}

void addVersionResource(Image& image, const std::vector<uint8_t>& block, uint32_t nameId) {
  addResource(image, 16, nameId, block);
}

// One section holding a single-path resource tree: each directory table is a 16-byte header with
// one 8-byte ID entry, so they sit at 0, 0x18 and 0x30, followed by a 16-byte data entry at 0x48
// and the data at 0x58. The high bit on a target marks a subdirectory; the data entry holds an
// RVA, so the section's RVA is taken before it is appended. A second call replaces the directory
// entry.
void addResource(Image& image, uint32_t type, uint32_t nameId, const std::vector<uint8_t>& block) {
  constexpr uint32_t kSubdirectory = 0x80000000u;
  constexpr uint32_t kNames = 0x18, kLanguages = 0x30, kDataEntry = 0x48, kData = 0x58;
  const uint32_t rva = sectionRva(image, image.sections.size());
  std::vector<uint8_t> s(kData + block.size(), 0);
  auto table = [&](uint32_t at, uint32_t id, uint32_t target) {
    put16(s, at + 14, 1);  // one entry, by ID
    put32(s, at + 16, id);
    put32(s, at + 20, target);
  };
  table(0, type, kSubdirectory | kNames);
  table(kNames, nameId, kSubdirectory | kLanguages);
  table(kLanguages, 0x409, kDataEntry);
  put32(s, kDataEntry, rva + kData);
  put32(s, kDataEntry + 4, static_cast<uint32_t>(block.size()));
  std::copy(block.begin(), block.end(), s.begin() + kData);
  image.directoryRva[kResourceDirectory] = rva;
  image.directorySize[kResourceDirectory] = static_cast<uint32_t>(s.size());
  image.sections.push_back({".rsrc", std::move(s), 0, 0x40000040});
}

// Reads SizeOfOptionalHeader from the file rather than recomputing it, so a file whose header was
// altered is still walked by its own numbers.
size_t sectionHeaderAt(const std::vector<uint8_t>& file, size_t index) {
  const size_t optionalSize = static_cast<size_t>(file.at(kFileHeaderAt + 16)) |
                              (static_cast<size_t>(file.at(kFileHeaderAt + 17)) << 8);
  return kOptionalHeaderAt + optionalSize + 40 * index;
}

uint32_t sectionRva(const Image& image, size_t index) {
  // Each section before index takes at least one alignment unit, even when empty; an index past
  // the end counts only the sections that exist.
  uint32_t rva = alignUp(headersSize(image), kSectionAlignment);
  for (size_t i = 0; i < index && i < image.sections.size(); ++i) {
    rva += alignUp(std::max<uint32_t>(virtualExtent(image.sections[i]), 1), kSectionAlignment);
  }
  return rva;
}

// Raw data starts right after the headers, and each section is padded to file alignment;
// SizeOfImage is the RVA just past the last section.
std::vector<uint8_t> buildPe(const Image& image) {
  uint32_t headers = headersSize(image);
  std::vector<uint32_t> rawOffsets;
  uint32_t fileSize = headers;
  for (const Section& s : image.sections) {
    rawOffsets.push_back(fileSize);
    fileSize += alignUp(static_cast<uint32_t>(s.data.size()), kFileAlignment);
  }
  uint32_t imageSize = sectionRva(image, image.sections.size());

  std::vector<uint8_t> b(fileSize, 0);
  b[0] = 'M', b[1] = 'Z';
  put32(b, 0x3C, kPeOffset);
  put32(b, kPeOffset, 0x00004550);

  size_t fh = kPeOffset + 4;  // file header
  put16(b, fh, image.machine);
  put16(b, fh + 2, static_cast<uint16_t>(image.sections.size()));
  put16(b, fh + 16, static_cast<uint16_t>(optionalHeaderSize(image)));
  uint16_t characteristics = 0x0002;  // executable image
  if (image.pe32plus)
    characteristics |= 0x0020;  // large address aware
  else
    characteristics |= 0x0100;  // 32-bit machine
  if (image.dll) characteristics |= 0x2000;
  put16(b, fh + 18, characteristics);

  size_t oh = fh + 20;  // optional header
  put16(b, oh, image.pe32plus ? 0x20B : 0x10B);
  b[oh + 2] = 14;  // linker version
  if (image.pe32plus) {
    put64(b, oh + 24, image.dll ? 0x180000000ull : 0x140000000ull);
  } else {
    put32(b, oh + 28, image.dll ? 0x10000000u : 0x00400000u);
  }
  put32(b, oh + 32, kSectionAlignment);
  put32(b, oh + 36, kFileAlignment);
  put16(b, oh + 40, 6);  // operating system version
  put16(b, oh + 48, 6);  // subsystem version
  put32(b, oh + 56, imageSize);
  put32(b, oh + 60, headers);
  put16(b, oh + 68, 3);  // console subsystem
  size_t sizes = oh + 72;
  if (image.pe32plus) {
    put64(b, sizes, 0x100000), put64(b, sizes + 8, 0x1000);
    put64(b, sizes + 16, 0x100000), put64(b, sizes + 24, 0x1000);
  } else {
    put32(b, sizes, 0x100000), put32(b, sizes + 4, 0x1000);
    put32(b, sizes + 8, 0x100000), put32(b, sizes + 12, 0x1000);
  }
  // NumberOfRvaAndSizes lies at 108 in PE32+ and 92 in PE32, with the directory pairs after it.
  size_t count = oh + (image.pe32plus ? 108 : 92);
  put32(b, count, image.directoryCount);
  // At most 16 directory pairs are written, though optionalHeaderSize counts every one of
  // directoryCount.
  for (uint32_t i = 0; i < image.directoryCount && i < 16; ++i) {
    put32(b, count + 4 + 8 * i, image.directoryRva[i]);
    put32(b, count + 8 + 8 * i, image.directorySize[i]);
  }

  size_t table = oh + optionalHeaderSize(image);
  for (size_t i = 0; i < image.sections.size(); ++i) {
    const Section& s = image.sections[i];
    size_t at = table + 40 * i;
    // A name of more than eight bytes is cut to eight; a shorter one is left zero-padded.
    std::copy_n(s.name.begin(), std::min<size_t>(s.name.size(), 8),
                b.begin() + static_cast<std::ptrdiff_t>(at));
    put32(b, at + 8, virtualExtent(s));
    put32(b, at + 12, sectionRva(image, i));
    put32(b, at + 16, alignUp(static_cast<uint32_t>(s.data.size()), kFileAlignment));
    // An empty section gets a raw pointer of zero.
    put32(b, at + 20, s.data.empty() ? 0 : rawOffsets[i]);
    put32(b, at + 36, s.characteristics);
    std::copy(s.data.begin(), s.data.end(), b.begin() + rawOffsets[i]);
  }
  return b;
}

NameField named(const std::string& name) { return {NameField::Name, name, 0}; }
NameField rawField(uint32_t value) { return {NameField::Raw, std::string(), value}; }
NameField unterminated(const std::string& name) { return {NameField::Unterminated, name, 0}; }

// Fills only the name field of each descriptor, offset 12 in a 20-byte import descriptor and 4 in
// a 32-byte delay descriptor, leaving the rest zero. Both arrays get one extra zeroed descriptor
// as terminator, and terminated names are packed after the arrays. An Unterminated name is copied
// to the very end of an extra page-sized `.tail` section, so it runs to the end of the image with
// no zero after it.
Image importImage(const ImportSpec& plan) {
  Image image;
  image.machine = plan.machine;
  image.pe32plus = plan.pe32plus;
  image.dll = plan.dll;

  bool needsTail = false;
  for (const auto* list : {&plan.imports, &plan.delayImports}) {
    for (const NameField& f : *list) needsTail = needsTail || f.kind == NameField::Unterminated;
  }
  image.sections.push_back({".idata", {}, 0, 0xC0000040});
  if (needsTail) image.sections.push_back({".tail", {}, 0, 0x40000040});
  // The tail is a full page of name bytes ending the image: its RVA only
  // depends on the size of the first section, so size that first.
  uint32_t importBytes =
      plan.imports.empty() ? 0 : 20 * static_cast<uint32_t>(plan.imports.size() + 1);
  uint32_t delayBytes =
      plan.delayImports.empty() ? 0 : 32 * static_cast<uint32_t>(plan.delayImports.size() + 1);
  uint32_t namesAt = importBytes + delayBytes;
  uint32_t namesSize = 0;
  for (const auto* list : {&plan.imports, &plan.delayImports}) {
    for (const NameField& f : *list) {
      if (f.kind == NameField::Name) namesSize += static_cast<uint32_t>(f.name.size()) + 1;
    }
  }
  std::vector<uint8_t>& data = image.sections[0].data;
  // At least 16 bytes, so the section has data even with no descriptors or names; the zero fill is
  // also each name's terminator.
  data.assign(std::max<uint32_t>(namesAt + namesSize, 16), 0);
  uint32_t base = sectionRva(image, 0);

  std::vector<uint8_t> tail;
  uint32_t tailRva = needsTail ? sectionRva(image, 1) : 0;
  if (needsTail) tail.assign(kSectionAlignment, 'x');

  uint32_t nextName = namesAt;
  auto fieldValue = [&](const NameField& f) -> uint32_t {
    switch (f.kind) {
      case NameField::Raw:
        return f.raw;
      case NameField::Unterminated: {
        // Example: a 3-byte name starts at kSectionAlignment - 3, so its last byte is the tail
        // page's last byte.
        uint32_t at = kSectionAlignment - static_cast<uint32_t>(f.name.size());
        std::copy(f.name.begin(), f.name.end(), tail.begin() + at);
        return tailRva + at;
      }
      case NameField::Name:
        break;
    }
    uint32_t at = nextName;
    std::copy(f.name.begin(), f.name.end(), data.begin() + at);
    nextName += static_cast<uint32_t>(f.name.size()) + 1;
    return base + at;
  };
  for (size_t i = 0; i < plan.imports.size(); ++i) {
    put32(data, 20 * i + 12, fieldValue(plan.imports[i]));
  }
  for (size_t i = 0; i < plan.delayImports.size(); ++i) {
    put32(data, importBytes + 32 * i, 1);  // attributes: addresses are RVAs
    put32(data, importBytes + 32 * i + 4, fieldValue(plan.delayImports[i]));
  }
  // Each directory is set only when its list is non-empty; otherwise it stays zero.
  if (!plan.imports.empty()) {
    image.directoryRva[kImportDirectory] = base;
    image.directorySize[kImportDirectory] = importBytes;
  }
  if (!plan.delayImports.empty()) {
    image.directoryRva[kDelayImportDirectory] = base + importBytes;
    image.directorySize[kDelayImportDirectory] = delayBytes;
  }
  if (needsTail) image.sections[1].data = std::move(tail);
  return image;
}

FunctionImport byName(const std::string& name, uint16_t hint) { return {name, 0, hint}; }
FunctionImport byOrdinal(uint16_t ordinal) { return {std::string(), ordinal, 0}; }

namespace {

// Bytes appended to one section, each piece placed at its RVA.
struct SectionWriter {
  std::vector<uint8_t>& data;
  uint32_t base;
  // Appends zeroed bytes and returns the RVA of the first; offsets are recomputed on every write,
  // so growing the vector does not invalidate earlier RVAs.
  uint32_t reserve(size_t count) {
    const uint32_t at = static_cast<uint32_t>(data.size());
    data.resize(data.size() + count, 0);
    return base + at;
  }
  // The zero from reserve terminates the string.
  uint32_t string(const std::string& text) {
    const uint32_t rva = reserve(text.size() + 1);
    std::copy(text.begin(), text.end(), data.begin() + (rva - base));
    return rva;
  }
  void put32At(uint32_t rva, uint32_t value) { put32(data, rva - base, value); }
  void put16At(uint32_t rva, uint16_t value) { put16(data, rva - base, value); }
  void putThunkAt(uint32_t rva, uint64_t value, bool pe32plus) {
    if (pe32plus) {
      put64(data, rva - base, value);
    } else {
      put32(data, rva - base, static_cast<uint32_t>(value));
    }
  }
};

// Two copies of the thunk table, lookup and address; returns their RVAs.
std::pair<uint32_t, uint32_t> writeThunks(SectionWriter& out, const ModuleImport& module, bool pe32plus) {
  // A name-less import is by ordinal: the ordinal with the top bit of the thunk set, e.g. ordinal
  // 7 in PE32 gives 0x80000007. A named import first gets a 2-byte hint followed by its name, and
  // its thunk is that entry's RVA. The lookup and address tables are identical copies, each ended
  // by a zero thunk.
  const uint32_t thunkSize = pe32plus ? 8 : 4;
  const uint64_t ordinalFlag = pe32plus ? uint64_t{1} << 63 : uint64_t{1} << 31;
  std::vector<uint64_t> thunks;
  for (const FunctionImport& function : module.functions) {
    if (function.name.empty()) {
      thunks.push_back(ordinalFlag | function.ordinal);
      continue;
    }
    const uint32_t entry = out.reserve(2);
    out.put16At(entry, function.hint);
    out.string(function.name);
    thunks.push_back(entry);
  }
  std::pair<uint32_t, uint32_t> tables;
  for (uint32_t* table : {&tables.first, &tables.second}) {
    *table = out.reserve(thunkSize * (thunks.size() + 1));
    for (size_t i = 0; i < thunks.size(); ++i) out.putThunkAt(*table + thunkSize * static_cast<uint32_t>(i), thunks[i], pe32plus);
  }
  return tables;
}

// The address table covers ordinalBase up to the highest ordinal, so with base 1 and ordinals 1
// and 5 it has five slots and slots 2 to 4 stay zero. Named exports are sorted by byte order, and
// the ordinal table stores each ordinal minus the base. A forwarded export's slot points at its
// forwarder string, any other at code. The directory size runs from the directory to the section's
// end, so it covers the strings written after it.
void writeExports(SectionWriter& out, Image& image, const ModulePlan& plan, uint32_t code) {
  uint32_t highest = plan.ordinalBase;
  for (const Export& e : plan.exports) highest = std::max(highest, e.ordinal);
  const uint32_t functionCount = highest - plan.ordinalBase + 1;
  std::vector<const Export*> named;
  for (const Export& e : plan.exports) {
    if (!e.name.empty()) named.push_back(&e);
  }
  std::sort(named.begin(), named.end(), [](const Export* a, const Export* b) { return a->name < b->name; });

  const uint32_t directory = out.reserve(40);
  const uint32_t addresses = out.reserve(4 * functionCount);
  const uint32_t namePointers = out.reserve(4 * named.size());
  const uint32_t ordinals = out.reserve(2 * named.size());
  out.put32At(directory + 12, out.string("module.dll"));
  out.put32At(directory + 16, plan.ordinalBase);
  out.put32At(directory + 20, functionCount);
  out.put32At(directory + 24, static_cast<uint32_t>(named.size()));
  out.put32At(directory + 28, addresses);
  out.put32At(directory + 32, namePointers);
  out.put32At(directory + 36, ordinals);
  for (const Export& e : plan.exports) {
    const uint32_t slot = addresses + 4 * (e.ordinal - plan.ordinalBase);
    out.put32At(slot, e.forwarder.empty() ? code : out.string(e.forwarder));
  }
  for (size_t i = 0; i < named.size(); ++i) {
    out.put32At(namePointers + 4 * static_cast<uint32_t>(i), out.string(named[i]->name));
    out.put16At(ordinals + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(named[i]->ordinal - plan.ordinalBase));
  }
  image.directoryRva[kExportDirectory] = directory;
  image.directorySize[kExportDirectory] = static_cast<uint32_t>(out.data.size()) - (directory - out.base);
}

}  // namespace

// Puts everything in one `.data` section: 16 bytes that every export points at, then both
// descriptor arrays (each with a zeroed terminator) reserved before any name or thunk so they stay
// contiguous, then each module's name and thunk tables, and finally the exports. An ordinary
// descriptor has lookup at 0, name at 12 and address at 16; a delay descriptor has attributes at
// 0, name at 4, address at 12 and lookup at 16.
Image moduleImage(const ModulePlan& plan) {
  Image image;
  image.machine = plan.machine;
  image.pe32plus = plan.pe32plus;
  image.dll = plan.dll;
  image.sections.push_back({".data", {}, 0, 0xC0000040});
  // The section's RVA is fixed here because the image holds only this section.
  SectionWriter out{image.sections[0].data, sectionRva(image, 0)};
  const uint32_t code = out.reserve(16);  // where every exported function "is"

  size_t ordinaryCount = 0;
  for (const ModuleImport& module : plan.imports) ordinaryCount += module.delayed ? 0 : 1;
  const size_t delayedCount = plan.imports.size() - ordinaryCount;
  const uint32_t ordinary = ordinaryCount == 0 ? 0 : out.reserve(20 * (ordinaryCount + 1));
  const uint32_t delayed = delayedCount == 0 ? 0 : out.reserve(32 * (delayedCount + 1));
  uint32_t nextOrdinary = ordinary;
  uint32_t nextDelayed = delayed;
  for (const ModuleImport& module : plan.imports) {
    const uint32_t name = out.string(module.module);
    const auto [lookup, address] = writeThunks(out, module, plan.pe32plus);
    if (module.delayed) {
      out.put32At(nextDelayed, 1);  // attributes: addresses are RVAs
      out.put32At(nextDelayed + 4, name);
      out.put32At(nextDelayed + 12, address);
      out.put32At(nextDelayed + 16, lookup);
      nextDelayed += 32;
    } else {
      out.put32At(nextOrdinary, lookup);
      out.put32At(nextOrdinary + 12, name);
      out.put32At(nextOrdinary + 16, address);
      nextOrdinary += 20;
    }
  }
  if (ordinaryCount != 0) {
    image.directoryRva[kImportDirectory] = ordinary;
    image.directorySize[kImportDirectory] = 20 * static_cast<uint32_t>(ordinaryCount + 1);
  }
  if (delayedCount != 0) {
    image.directoryRva[kDelayImportDirectory] = delayed;
    image.directorySize[kDelayImportDirectory] = 32 * static_cast<uint32_t>(delayedCount + 1);
  }
  if (!plan.exports.empty()) writeExports(out, image, plan, code);
  return image;
}

// Returns the memory layout: SizeOfImage zero bytes, the headers copied at offset 0, and each
// section's raw data copied at its RVA, clipped to its raw size, the file's end and the image's
// end. All sizes and offsets are read from the file itself, so a test that altered them gets the
// layout those fields give.
std::vector<uint8_t> loadedLayout(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> image(get32(file, kImageSizeAt), 0);
  const uint32_t headers = get32(file, kOptionalHeaderAt + 60);
  std::copy_n(file.begin(), std::min<size_t>(headers, file.size()), image.begin());
  const size_t count = static_cast<size_t>(file.at(kFileHeaderAt + 2)) | static_cast<size_t>(file.at(kFileHeaderAt + 3)) << 8;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = sectionHeaderAt(file, i);
    const uint32_t rva = get32(file, at + 12);
    const uint32_t rawSize = get32(file, at + 16);
    const uint32_t rawOffset = get32(file, at + 20);
    const size_t copied = std::min<size_t>({rawSize, file.size() - rawOffset, image.size() - rva});
    std::copy_n(file.begin() + rawOffset, copied, image.begin() + rva);
  }
  return image;
}

// Truncates any existing file; the result is the stream's state after the write.
bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace pe_builder

namespace pe_builder {

// The first module imports ordinals 1 to ordinals (only 1 when ordinals is below 2), every other
// module only ordinal 1. After building, each later descriptor's first field, the lookup table
// RVA, is set to the first descriptor's, so all of them point at one table.
std::vector<uint8_t> sharedTableImage(const std::vector<std::string>& modules, uint16_t ordinals) {
  ModulePlan plan;
  for (size_t i = 0; i < modules.size(); ++i) {
    ModuleImport import{modules[i], {byOrdinal(1)}, false};
    for (uint32_t ordinal = 2; i == 0 && ordinal <= ordinals; ++ordinal)
      import.functions.push_back(byOrdinal(static_cast<uint16_t>(ordinal)));
    plan.imports.push_back(import);
  }
  const Image image = moduleImage(plan);
  std::vector<uint8_t> file = buildPe(image);
  const size_t section = sectionHeaderAt(file, 0);
  const uint32_t sectionStart = get32(file, section + 12);
  const uint32_t rawStart = get32(file, section + 20);
  // Turns the descriptor array's RVA into a file offset: RVA minus the section's RVA plus its raw
  // offset.
  const size_t descriptors = image.directoryRva[kImportDirectory] - sectionStart + rawStart;
  const uint32_t table = get32(file, descriptors);
  for (size_t i = 1; i < modules.size(); ++i) put32(file, descriptors + 20 * i, table);
  return file;
}

}  // namespace pe_builder
