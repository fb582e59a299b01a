// Prints, for each file named on the command line, the module names the walk
// collects (through its own call, pe::collectImportNames), in the layout
// scripts/check-import-names.sh compares with llvm-readobj's: a "File:" line,
// then one indented line per name. A file that cannot be mapped prints its
// error code instead. Images of every machine are read (llvm-readobj reads
// them all), through the mapping the Linux build reads resources with.
#include <cstdio>
#include <string>

#include "pe/imports.h"
#include "platform/file_system.h"
#include "platform/mapped_image.h"
#include "platform/posix_text.h"
#include "platform/resource_mapping.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    std::string base = path.substr(path.find_last_of('/') + 1);
    std::printf("File: %s\n", base.c_str());
    platform::MappedImage image;
    image.file = platform::openFileForReading(platform::utf8ToWideText(path));
    if (image.file != platform::kInvalidFileHandle) image.mapping = platform::createResourceMapping(image.file);
    if (image.mapping == platform::kNoMapping || !platform::mapImageView(image.mapping, image.view)) {
      std::printf("  map error %u\n", static_cast<unsigned>(platform::lastError()));
      continue;
    }
    pe::ImportNameList names;
    pe::collectImportNames(pe::readImage(image.view), names);
    platform::unmapImage(image);
    for (const std::string& name : names) std::printf("  %s\n", name.c_str());
  }
  return 0;
}
