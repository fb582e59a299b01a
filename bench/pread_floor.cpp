// The benchmark's pread limit, written with nothing of the tool's: plain
// system calls over a plan of real paths ("M path" or "F path" lines), each
// distinct file once: open, pread of its headers, of its import descriptors
// and the bytes holding their names, of its resource tree down to the version
// resource and of that resource, close. Linked statically, so that its run is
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

namespace {

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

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

// The descriptors of one import table (entrySize bytes each, the name's RVA
// at nameField), and then the bytes from the lowest name to the highest.
void readImportNames(File& file, uint32_t rva, uint32_t size, uint32_t entrySize, uint32_t nameField) {
  std::vector<uint8_t> table;
  if (rva == 0 || !file.read(rva, std::min(std::max(size, entrySize), kMaxTable), table)) return;
  uint32_t low = UINT32_MAX, high = 0;
  for (size_t at = 0; at + entrySize <= table.size(); at += entrySize) {
    const uint32_t name = u32(&table[at + nameField]);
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
  uint32_t at = 0;  // a directory's offset from the root
  for (uint32_t level = 0; level < 3; ++level) {
    if (uint64_t{at} + 16 > tree.size()) return;
    const uint32_t named = u16(&tree[at + 12]);
    const uint32_t count = named + u16(&tree[at + 14]);
    uint32_t next = UINT32_MAX;
    for (uint32_t i = 0; i < count && uint64_t{at} + 16 + 8 * (i + 1) <= tree.size(); ++i) {
      const uint8_t* entry = &tree[at + 16 + 8 * i];
      if (level == 0 && (i < named || u32(entry) != 16)) continue;
      next = u32(entry + 4);
      break;
    }
    if (next == UINT32_MAX) return;
    if (level < 2) {
      if ((next & 0x80000000u) == 0) return;
      at = next & 0x7FFFFFFF;
    } else {
      if ((next & 0x80000000u) != 0 || uint64_t{next} + 8 > tree.size()) return;
      std::vector<uint8_t> data;
      if (file.read(u32(&tree[next]), std::min<uint32_t>(u32(&tree[next + 4]), 0xFFFF), data)) {
        file.observed += data.size();
      }
    }
  }
}

void readFile(const std::string& path, uint64_t& observed) {
  File file;
  file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return;
  uint8_t head[4096];
  const ssize_t got = pread(file.fd, head, sizeof head, 0);
  const uint32_t peOffset = got >= 64 ? u32(head + 0x3C) : UINT32_MAX;
  if (got > 0 && uint64_t{peOffset} + 24 <= static_cast<uint64_t>(got)) {
    const uint8_t* fileHeader = head + peOffset + 4;
    const uint32_t sections = u16(fileHeader + 2);
    const uint32_t optionalSize = u16(fileHeader + 16);
    const uint8_t* optional = fileHeader + 20;
    const uint64_t tableAt = uint64_t{peOffset} + 24 + optionalSize;
    const bool plus = optionalSize >= 2 && u16(optional) == 0x20B;
    const uint32_t directories = plus ? 112 : 96;
    if (tableAt + 40ull * sections <= static_cast<uint64_t>(got) && optionalSize >= directories + 14 * 8) {
      for (uint32_t i = 0; i < sections; ++i) {
        const uint8_t* s = head + tableAt + 40 * i;
        file.sections.push_back({u32(s + 12), u32(s + 8), u32(s + 20), u32(s + 16)});
      }
      const uint8_t* directory = optional + directories;
      readImportNames(file, u32(directory + 8), u32(directory + 12), 20, 12);
      readImportNames(file, u32(directory + 13 * 8), u32(directory + 13 * 8 + 4), 32, 4);
      readVersion(file, u32(directory + 16));
    }
    file.observed += u16(fileHeader);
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
