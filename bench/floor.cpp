// The benchmark's floor: the file work one walk cannot avoid, and nothing
// else. It reads a plan made from a report of the tool (one line per module
// scanned, "M path", and per found line, "F path") and, with the tool's own
// library calls,
//   M: opens and maps the module, reads its machine and import names, unmaps;
//   F: opens and maps the file, reads its machine, unmaps, reads its version.
// It searches for nothing and writes no report: what the tool spends beyond
// this is its search, its bookkeeping and its report.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "image/file_version.h"
#include "image/import_names.h"
#include "image/machine.h"
#include "pe/imports.h"
#include "platform/mapped_image.h"
#include "platform/posix_text.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: tavrenik_floor PLAN\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  // Folded into the exit status so that no step can be left out as unused.
  uint64_t observed = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 3) continue;
    std::wstring path = platform::utf8ToWideText(line.substr(2));
    uint16_t machine = 0;
    platform::MappedImage image;
    bool mapped = platform::mapImage(path, image);
    if (mapped) {
      readMachine(pe::readImage(image.view), machine);
      if (line[0] == 'M') {
        pe::ImportNameList names;
        pe::collectImportNames(pe::readImage(image.view), names);
        observed += names.size();
      }
      platform::unmapImage(image);
    }
    if (line[0] == 'F') observed += fileVersion(path).size();
    observed += machine;
  }
  return observed == 1 ? 1 : 0;
}
