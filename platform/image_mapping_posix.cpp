// Linux emulation of read-only image mappings. The file is not laid out in
// memory: it is mapped as it is, and the view describes where the headers and
// each section lie, so mapping costs what reading the headers costs whatever
// the file's size.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/image_mapping.h"
#include "platform/posix_path.h"

namespace platform {
namespace {

constexpr uint32_t kErrorBadImage = 193;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kMaxSections = 96;              // the system loader's own limit
constexpr uint32_t kReadableSection = 0xC0000000;  // IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE

// Where one region's bytes lie in the file.
struct RegionLayout {
  uint32_t rva;
  uint32_t size;
  uint64_t fileOffset;
  uint32_t byteCount;
};

struct ImageLayout {
  int file = -1;           // our own descriptor, so the file handle may be closed first
  uint64_t mapLength = 0;  // bytes of the file the regions use
  std::vector<RegionLayout> regions;
};

ImageLayout* layoutOf(MappingHandle mapping) { return reinterpret_cast<ImageLayout*>(mapping); }

bool readAt(int fd, uint64_t offset, void* out, size_t count) {
  auto* dst = static_cast<uint8_t*>(out);
  while (count > 0) {
    ssize_t got = pread(fd, dst, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    dst += got;
    offset += static_cast<uint64_t>(got);
    count -= static_cast<size_t>(got);
  }
  return true;
}

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Checks the headers the way a loader would before mapping and lays out the
// regions. False for anything that is not a loadable image.
bool layOutImage(int fd, uint64_t fileSize, ImageLayout& layout) {
  uint8_t dos[64];
  if (fileSize < sizeof dos || !readAt(fd, 0, dos, sizeof dos)) return false;
  if (u16(dos) != 0x5A4D) return false;
  int32_t peOffset = static_cast<int32_t>(u32(dos + 0x3C));
  if (peOffset < 0) return false;

  // Signature, file header and the optional-header fields up to SizeOfHeaders.
  uint8_t pe[24 + 64];
  uint64_t peStart = static_cast<uint64_t>(peOffset);
  if (peStart + sizeof pe > fileSize || !readAt(fd, peStart, pe, sizeof pe)) return false;
  if (u32(pe) != 0x00004550) return false;
  uint16_t sectionCount = u16(pe + 6);
  uint16_t optionalSize = u16(pe + 20);
  const uint8_t* optional = pe + 24;
  uint16_t magic = u16(optional);
  if (magic != 0x10B && magic != 0x20B) return false;
  if (sectionCount > kMaxSections || optionalSize < 64) return false;
  uint32_t sectionAlignment = u32(optional + 32);
  uint32_t imageSize = u32(optional + 56);
  uint32_t headerSize = u32(optional + 60);

  uint64_t tableStart = peStart + 24 + optionalSize;
  uint64_t tableEnd = tableStart + 40ull * sectionCount;
  if (tableEnd > fileSize || headerSize > fileSize) return false;
  uint64_t headerExtent = std::max<uint64_t>(headerSize, tableEnd);
  if (imageSize < headerExtent) return false;

  std::vector<uint8_t> table(40ull * sectionCount);
  if (!table.empty() && !readAt(fd, tableStart, table.data(), table.size())) return false;

  layout.regions.clear();
  layout.regions.push_back(
      {0, static_cast<uint32_t>(headerExtent), 0, static_cast<uint32_t>(headerExtent)});
  uint64_t mapLength = headerExtent;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint8_t* s = table.data() + 40u * i;
    uint32_t virtualSize = u32(s + 8);
    uint32_t rva = u32(s + 12);
    uint32_t rawSize = u32(s + 16);
    uint32_t rawOffset = u32(s + 20);
    uint32_t characteristics = u32(s + 36);
    if (rawSize > 0 && static_cast<uint64_t>(rawOffset) + rawSize > fileSize) return false;
    uint64_t extent = virtualSize != 0 ? virtualSize : rawSize;
    // Nothing lies past the image's recorded size, and the system gives no
    // read access to a section marked neither readable nor writable.
    if (rva >= imageSize || (characteristics & kReadableSection) == 0) continue;
    // The system maps whole aligned blocks; the part past the section's own
    // size reads as zero.
    if (sectionAlignment != 0 && (sectionAlignment & (sectionAlignment - 1)) == 0) {
      extent = (extent + sectionAlignment - 1) / sectionAlignment * uint64_t{sectionAlignment};
    }
    extent = std::min<uint64_t>(extent, imageSize - rva);
    if (extent == 0) continue;
    uint32_t present = static_cast<uint32_t>(std::min<uint64_t>(rawSize, extent));
    layout.regions.push_back({rva, static_cast<uint32_t>(extent), rawOffset, present});
    if (present > 0) mapLength = std::max<uint64_t>(mapLength, uint64_t{rawOffset} + present);
  }
  layout.mapLength = mapLength;
  return true;
}

}  // namespace

FileHandle openFileForReading(const std::wstring& path) {
  std::string native = resolveCaseInsensitive(wideToUtf8(path));
  // Non-blocking, and the type checked again on the descriptor: an entry
  // swapped for a FIFO or a device after it was looked at must not hold the
  // run.
  int fd = native.empty() ? -1 : open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    setLastError(errorCodeForOpen(native.empty() ? ENOENT : errno, native));
    return kInvalidFileHandle;
  }
  struct stat st{};
  bool known = fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    close(fd);
    setLastError(known && S_ISDIR(st.st_mode) ? kErrorAccessDenied : kErrorInvalidParameter);
    return kInvalidFileHandle;
  }
  return fd;
}

void closeFile(FileHandle file) {
  if (file >= 0) close(static_cast<int>(file));
}

MappingHandle createImageMapping(FileHandle file) {
  struct stat st;
  if (file < 0 || fstat(static_cast<int>(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    setLastError(kErrorBadImage);
    return kNoMapping;
  }
  auto* layout = new ImageLayout;
  if (!layOutImage(static_cast<int>(file), static_cast<uint64_t>(st.st_size), *layout)) {
    delete layout;
    setLastError(kErrorBadImage);
    return kNoMapping;
  }
  layout->file = fcntl(static_cast<int>(file), F_DUPFD_CLOEXEC, 0);
  if (layout->file < 0) {
    delete layout;
    setLastError(8);  // not enough resources
    return kNoMapping;
  }
  return reinterpret_cast<MappingHandle>(layout);
}

void closeMapping(MappingHandle mapping) {
  ImageLayout* layout = layoutOf(mapping);
  if (layout == nullptr) return;
  close(layout->file);
  delete layout;
}

bool mapImageView(MappingHandle mapping, ImageView& view) {
  const ImageLayout* layout = layoutOf(mapping);
  if (layout == nullptr) {
    setLastError(6);  // an invalid handle
    return false;
  }
  void* base = mmap(nullptr, layout->mapLength, PROT_READ, MAP_PRIVATE, layout->file, 0);
  if (base == MAP_FAILED) {
    setLastError(8);
    return false;
  }
  ImageView made;
  made.base = static_cast<const uint8_t*>(base);
  for (const RegionLayout& r : layout->regions) {
    made.regions.push_back(
        {r.rva, r.size, r.byteCount > 0 ? made.base + r.fileOffset : nullptr, r.byteCount});
  }
  view = std::move(made);
  return true;
}

void unmapImageView(const ImageView& view) {
  if (view.base == nullptr) return;
  // The mapped length is where the furthest region's bytes end, as laid out.
  size_t length = 0;
  for (const ImageRegion& r : view.regions) {
    if (r.bytes != nullptr) {
      length = std::max<size_t>(length, static_cast<size_t>(r.bytes - view.base) + r.byteCount);
    }
  }
  munmap(const_cast<uint8_t*>(view.base), length);
}

}  // namespace platform
