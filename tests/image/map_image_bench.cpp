// Prints how long mapping an image and collecting its names takes for
// images of 20 KiB, 64 MiB and 1 GiB (sparse files), to show that the cost
// follows the headers, not the file.
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "image/import_names.h"
#include "pe/imports.h"
#include "platform/mapped_image.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kBigSection = 1u << 30;

std::vector<uint8_t> imageWithLastSection(uint32_t bulk) {
  pe_builder::ImportSpec plan;
  plan.imports = {pe_builder::named("KERNEL32.dll"), pe_builder::named("USER32.dll"),
                  pe_builder::named("msvcrt.dll")};
  plan.delayImports = {pe_builder::named("tvkdelayed.dll")};
  pe_builder::Image image = pe_builder::importImage(plan);
  image.sections.push_back(
      {".bulk", std::vector<uint8_t>(pe_builder::kFileAlignment, 0x90), bulk, 0x40000040});
  return pe_builder::buildPe(image);
}

double microsecondsPerRound(const std::wstring& path, int rounds) {
  auto start = std::chrono::steady_clock::now();
  size_t names = 0;
  for (int i = 0; i < rounds; ++i) {
    platform::MappedImage image;
    if (!platform::mapImage(path, image)) return -1;
    pe::ImportNameList list;
    pe::collectImportNames(pe::readImage(image.view), list);
    names += list.size();
    platform::unmapImage(image);
  }
  std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return names == 0 ? -1 : spent.count() / static_cast<double>(rounds);
}

}  // namespace

// An image whose last section declares `bulk` bytes of raw data; the file is
// extended to hold them without writing them.
std::filesystem::path writeImage(const std::filesystem::path& dir, uint32_t bulk) {
  std::vector<uint8_t> bytes = imageWithLastSection(bulk);
  size_t header = pe_builder::sectionHeaderAt(bytes, 1);
  uint32_t rawOffset = pe_builder::get32(bytes, header + 20);
  pe_builder::put32(bytes, header + 16, bulk);
  std::filesystem::path path = dir / ("bulk" + std::to_string(bulk) + ".dll");
  pe_builder::writeFile(path, bytes);
  std::filesystem::resize_file(path, uint64_t{rawOffset} + bulk);
  return path;
}

int main() {
  std::filesystem::path dir = makeTestDir();
  const int rounds = 2000;
  std::printf("map + names + unmap, mean of %d rounds\n", rounds);
  bool ok = true;
  for (uint32_t bulk : {16u << 10, 64u << 20, kBigSection}) {
    std::filesystem::path path = writeImage(dir, bulk);
    double cost = microsecondsPerRound(path.wstring(), rounds);
    ok = ok && cost >= 0;
    std::printf("  %10ju bytes: %8.2f us\n",
                static_cast<uintmax_t>(std::filesystem::file_size(path)), cost);
  }
  return ok ? 0 : 1;
}
