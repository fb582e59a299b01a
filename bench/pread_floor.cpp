// The benchmark's pread limit, written with nothing of the tool's but the
// PE header records (pe/records.h): plain system calls over a plan of real
// paths ("M path" or "F path" lines), each distinct file once: open, pread
// of its headers, of its import descriptors and the bytes holding their
// names, of its resource tree down to the version resource and of that
// resource, close. Linked statically, so that its run is
// that work plus the start of a static process that does nothing else: the
// least any walk that reads what a report shows can cost.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "pe/records.h"

namespace {

struct Section {
  uint32_t rva, size, offset, rawSize;
};

struct File {
  int fd = -1;
  std::vector<Section> sections;
  uint64_t observed = 0;

  bool offsetOf(uint32_t rva, uint64_t& offset, uint32_t& room) const {
    for (const Section& s : sections) {
      if (rva >= s.rva && rva - s.rva < s.rawSize) {
        offset = uint64_t{s.offset} + (rva - s.rva);
        room = s.rawSize - (rva - s.rva);
        return true;
      }
    }
    return false;
  }

  // `count` bytes at `rva` (fewer where the section's file bytes end).
  bool read(uint32_t rva, uint32_t count, std::vector<uint8_t>& out) const {
    uint64_t offset = 0;
    uint32_t room = 0;
    if (!offsetOf(rva, offset, room)) return false;
    out.resize(std::min(count, room));
    const ssize_t got = pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
    if (got <= 0) return false;
    out.resize(static_cast<size_t>(got));
    return true;
  }
};

constexpr uint32_t kMaxTable = 64 * 1024;

// The descriptors of one import table, and then the bytes from the lowest
// name to the highest.
template <class Descriptor>
void readImportNames(File& file, const pe::DataDirectoryRecord& directory) {
  std::vector<uint8_t> table;
  const uint32_t size = std::max<uint32_t>(directory.size, sizeof(Descriptor));
  if (directory.rva == 0 || !file.read(directory.rva, std::min(size, kMaxTable), table)) return;
  uint32_t low = UINT32_MAX, high = 0;
  Descriptor descriptor;
  for (size_t at = 0; pe::readRecordAt(table.data(), table.size(), at, descriptor); at += sizeof descriptor) {
    const uint32_t name = descriptor.nameRva;
    if (name == 0) break;
    low = std::min(low, name);
    high = std::max(high, name);
  }
  std::vector<uint8_t> names;
  if (low <= high && file.read(low, std::min<uint32_t>(high - low + 64, kMaxTable), names)) {
    file.observed += names.size();
  }
}

// The version resource: type 16, its first name, its first language.
void readVersion(File& file, uint32_t root) {
  std::vector<uint8_t> tree;
  if (root == 0 || !file.read(root, 4096, tree)) return;
  uint64_t at = 0;  // a directory's offset from the root
  for (uint32_t level = 0; level < 3; ++level) {
    pe::ResourceDirectoryRecord directory;
    if (!pe::readRecordAt(tree.data(), tree.size(), at, directory)) return;
    const uint32_t named = directory.namedEntryCount;
    const uint32_t count = named + directory.idEntryCount;
    uint32_t next = UINT32_MAX;
    pe::ResourceEntryRecord entry;
    for (uint32_t i = 0; i < count; ++i) {
      if (!pe::readRecordAt(tree.data(), tree.size(), at + sizeof directory + uint64_t{i} * sizeof entry, entry)) break;
      if (level == 0 && (i < named || entry.name != 16)) continue;
      next = entry.target;
      break;
    }
    if (next == UINT32_MAX) return;
    if (level < 2) {
      if ((next & 0x80000000u) == 0) return;
      at = next & 0x7FFFFFFF;
    } else {
      pe::ResourceDataRecord data;
      if ((next & 0x80000000u) != 0 || !pe::readRecordAt(tree.data(), tree.size(), next, data)) return;
      std::vector<uint8_t> bytes;
      if (file.read(data.dataRva, std::min<uint32_t>(data.size, 0xFFFF), bytes)) file.observed += bytes.size();
    }
  }
}

// The data directories of either optional header, when all of them are there.
template <class OptionalHeader>
bool readDirectories(const uint8_t* head, size_t size, uint64_t optionalAt, uint32_t optionalSize,
                     pe::DataDirectoryRecord (&directories)[16]) {
  OptionalHeader optional;
  if (optionalSize < sizeof optional + sizeof directories || !pe::readRecordAt(head, size, optionalAt, optional))
    return false;
  for (uint32_t i = 0; i < 16; ++i) {
    if (!pe::readRecordAt(head, size, optionalAt + sizeof optional + i * sizeof directories[0], directories[i]))
      return false;
  }
  return true;
}

void readFile(const std::string& path, uint64_t& observed) {
  File file;
  file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return;
  uint8_t head[4096];
  const ssize_t got = pread(file.fd, head, sizeof head, 0);
  const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
  pe::DosHeaderRecord dos;
  pe::NtHeadersRecord nt;
  if (pe::readRecordAt(head, size, 0, dos) && pe::readRecordAt(head, size, dos.peOffset, nt)) {
    const uint64_t optionalAt = uint64_t{dos.peOffset} + sizeof nt;
    const uint32_t optionalSize = nt.file.optionalHeaderSize;
    pe::Le16 magic;
    pe::DataDirectoryRecord directories[16];
    const bool plus = pe::readRecordAt(head, size, optionalAt, magic) && magic == 0x20B;
    const bool read = plus ? readDirectories<pe::OptionalHeader64Record>(head, size, optionalAt, optionalSize, directories)
                           : readDirectories<pe::OptionalHeader32Record>(head, size, optionalAt, optionalSize, directories);
    pe::SectionHeaderRecord section;
    const uint64_t tableAt = optionalAt + optionalSize;
    for (uint32_t i = 0; read && i < nt.file.sectionCount; ++i) {
      if (!pe::readRecordAt(head, size, tableAt + uint64_t{i} * sizeof section, section)) break;
      file.sections.push_back({section.rva, section.virtualSize, section.rawOffset, section.rawSize});
    }
    if (read) {
      readImportNames<pe::ImportDescriptorRecord>(file, directories[1]);
      readImportNames<pe::DelayImportDescriptorRecord>(file, directories[13]);
      readVersion(file, directories[2].rva);
    }
    file.observed += nt.file.machine;
  }
  close(file.fd);
  observed += file.observed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tavrenik_pread_floor PLAN\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::unordered_set<std::string> seen;
  // Folded into the exit status so that no step can be left out as unused.
  uint64_t observed = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 3) continue;
    std::string path = line.substr(2);
    if (seen.insert(path).second) readFile(path, observed);
  }
  return observed == 1 ? 1 : 0;
}
