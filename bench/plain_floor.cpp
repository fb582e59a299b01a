// The benchmark's honest floors, written with nothing of the tool's but the
// PE header records (pe/records.h): plain system calls over a plan of real
// paths ("M path" per module scanned, "F path" per found line, in report
// order). For each path taken it opens the file, fstats it, maps it, reads
// the machine from the headers, unmaps and closes:
//   every:    every line of the plan, as a walk that remembers nothing would;
//   distinct: each distinct file once, the least any walk can do.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_set>

#include "pe/records.h"

namespace {

// The machine field of the file header, or 0.
uint16_t headerMachine(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  uint16_t machine = 0;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size >= 64) {
    const auto size = static_cast<size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      const auto* bytes = static_cast<const uint8_t*>(map);
      pe::DosHeaderRecord dos;
      pe::NtHeadersRecord nt;
      if (pe::readRecordAt(bytes, size, 0, dos) && pe::readRecordAt(bytes, size, dos.peOffset, nt)) machine = nt.file.machine;
      munmap(map, size);
    }
  }
  close(fd);
  return machine;
}

}  // namespace

int main(int argc, char** argv) {
  const bool distinct = argc == 3 && std::strcmp(argv[1], "distinct") == 0;
  if (argc != 3 || (!distinct && std::strcmp(argv[1], "every") != 0)) {
    std::fputs("usage: tavrenik_plain_floor every|distinct PLAN\n", stderr);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  std::unordered_set<std::string> seen;
  // Folded into the exit status so that no step can be left out as unused.
  uint64_t observed = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 3) continue;
    std::string path = line.substr(2);
    if (distinct && !seen.insert(path).second) continue;
    observed += headerMachine(path);
  }
  return observed == 1 ? 1 : 0;
}
