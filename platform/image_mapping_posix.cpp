// Linux emulation of read-only image mappings. The file is not laid out in
// memory: the headers are checked as a loader would, the view describes
// where the headers and each section lie in the file, and its reads go to
// the file through a small block cache (pe::FileBlocks), so a mapping costs
// what reading the headers costs whatever the file's size, and a view reads
// only what the readers ask for.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pe/headers.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/image_mapping.h"
#include "platform/posix_file.h"
#include "platform/resource_mapping.h"

namespace platform {
namespace {

constexpr uint32_t kMaxSections = 96;              // the system loader's own limit
constexpr uint32_t kReadableSection = 0xC0000000;  // IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE
constexpr uint64_t kDosHeaderSize = sizeof(pe::DosHeaderRecord);
constexpr uint32_t kOptionalFieldsNeeded = pe::kOptionalHeaderFixedPart;  // through SizeOfHeaders
// The machines x64 Windows maps as images: its own, in the PE32+ layout,
// and x86 (for WOW64), in the PE32 one. Any other, ARM64 included, is not
// a loadable image there.
constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kMachineX86 = 0x014C;

// An open descriptor, closed when the last of its file handle, mappings and
// views lets it go.
struct OpenFile {
  int fd = -1;
  uint64_t size = 0;  // when it was opened
  FileIdentity identity;
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

// What a mapping hands each of its views.
struct ImageSource {
  const uint8_t* base = nullptr;
  std::vector<pe::ImageRegion> regions;
  std::shared_ptr<pe::FileBlocks> blocks;
};

// The handles of the process: an index names one slot, freed slots are
// taken again.
template <typename T>
struct HandleTable {
  std::mutex lock;
  std::vector<std::shared_ptr<T>> slots;
  std::vector<size_t> freeSlots;

  size_t add(std::shared_ptr<T> item) {
    std::lock_guard<std::mutex> hold(lock);
    if (freeSlots.empty()) {
      slots.push_back(std::move(item));
      return slots.size() - 1;
    }
    const size_t slot = freeSlots.back();
    freeSlots.pop_back();
    slots[slot] = std::move(item);
    return slot;
  }
  std::shared_ptr<T> find(intptr_t slot) {
    std::lock_guard<std::mutex> hold(lock);
    if (slot < 0 || static_cast<size_t>(slot) >= slots.size()) return nullptr;
    return slots[static_cast<size_t>(slot)];
  }
  std::shared_ptr<T> remove(intptr_t slot) {
    std::lock_guard<std::mutex> hold(lock);
    if (slot < 0 || static_cast<size_t>(slot) >= slots.size() || slots[static_cast<size_t>(slot)] == nullptr) {
      return nullptr;
    }
    freeSlots.push_back(static_cast<size_t>(slot));
    return std::move(slots[static_cast<size_t>(slot)]);
  }
};

HandleTable<OpenFile> openFiles;
HandleTable<ImageSource> mappings;

// Mapping handles count from 1: 0 is kNoMapping.
intptr_t mappingSlot(MappingHandle mapping) { return static_cast<intptr_t>(mapping) - 1; }

// Reads up to `count` bytes at `offset` into `out`; gives how many were
// there before the file ended.
size_t readInto(int fd, uint64_t offset, uint8_t* out, size_t count) {
  size_t got = 0;
  readFully(fd, offset, out, count, got);
  return got;
}

// Checks the headers the way a loader would before mapping and lays out the
// regions, from `file`, a view of the file's bytes at RVA = file offset.
// False for anything that is not a loadable image (with `anyMachine`, of
// whatever machine).
bool layOutImage(const pe::ImageView& file, uint64_t fileSize, bool anyMachine,
                 std::vector<pe::ImageRegion>& regions) {
  pe::Headers headers;
  if (fileSize < kDosHeaderSize || !pe::parseHeaders(file, headers)) return false;
  // The optional header's fields up to SizeOfHeaders must be in the file.
  if (headers.optionalHeaderAt() + kOptionalFieldsNeeded > fileSize) {
    return false;
  }
  if (headers.magic == 0) return false;
  if (!anyMachine && headers.machine != (headers.magic == pe::kPe32PlusMagic ? kMachineX64 : kMachineX86))
    return false;
  if (headers.sectionCount > kMaxSections || headers.optionalHeaderSize < kOptionalFieldsNeeded) {
    return false;
  }
  const uint32_t sectionAlignment = headers.sectionAlignment;
  const uint32_t imageSize = headers.imageSize;
  const uint64_t tableEnd = headers.sectionTableEnd();
  if (tableEnd > fileSize || headers.headersSize > fileSize) return false;
  const uint64_t headerExtent = std::max<uint64_t>(headers.headersSize, tableEnd);
  if (imageSize < headerExtent) return false;

  regions.clear();
  regions.push_back({0, static_cast<uint32_t>(headerExtent), nullptr, static_cast<uint32_t>(headerExtent), 0});
  for (uint16_t i = 0; i < headers.sectionCount; ++i) {
    pe::SectionHeader s;
    if (!pe::readSectionHeader(file, headers, i, s)) return false;
    if (s.rawSize > 0 && uint64_t{s.rawOffset} + s.rawSize > fileSize) return false;
    uint64_t extent = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
    // Nothing lies past the image's recorded size, and the system gives no
    // read access to a section marked neither readable nor writable.
    if (s.rva >= imageSize || (s.characteristics & kReadableSection) == 0) continue;
    // The system maps whole aligned blocks; the part past the section's own
    // size reads as zero.
    if (sectionAlignment != 0 && (sectionAlignment & (sectionAlignment - 1)) == 0) {
      extent = (extent + sectionAlignment - 1) / sectionAlignment * uint64_t{sectionAlignment};
    }
    extent = std::min<uint64_t>(extent, imageSize - s.rva);
    if (extent == 0) continue;
    const auto present = static_cast<uint32_t>(std::min<uint64_t>(s.rawSize, extent));
    regions.push_back({s.rva, static_cast<uint32_t>(extent), nullptr, present, s.rawOffset});
  }
  return true;
}

}  // namespace

FileHandle openFileForReading(const std::wstring& path) {
  // Non-blocking, and the type checked again on the descriptor: an entry
  // swapped for a FIFO or a device after it was looked at must not hold the
  // run.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  std::string native;
  uint32_t error = 0;
  const int fd = openSpelled(path, kFlags, native, error);
  if (fd < 0) {
    setLastError(error);
    return kInvalidFileHandle;
  }
  auto file = std::make_shared<OpenFile>();
  file->fd = fd;
  struct stat st{};
  const bool known = fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    setLastError(known && S_ISDIR(st.st_mode) ? kErrorAccessDenied : kErrorInvalidParameter);
    return kInvalidFileHandle;
  }
  file->size = static_cast<uint64_t>(st.st_size);
  file->identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return static_cast<FileHandle>(openFiles.add(std::move(file)));
}

void closeFile(FileHandle file) { openFiles.remove(static_cast<intptr_t>(file)); }

bool fileIdentityOf(FileHandle file, FileIdentity& out) {
  const std::shared_ptr<OpenFile> open = openFiles.find(static_cast<intptr_t>(file));
  if (open == nullptr) return false;
  out = open->identity;
  return true;
}

namespace {

MappingHandle createMapping(FileHandle file, bool anyMachine) {
  std::shared_ptr<OpenFile> open = openFiles.find(static_cast<intptr_t>(file));
  if (open == nullptr) {
    setLastError(kErrorBadExeFormat);
    return kNoMapping;
  }
  auto blocks = std::make_shared<pe::FileBlocks>();
  const uint64_t fileSize = open->size;
  // The descriptor stays open as long as a view may read through it: the
  // file handle may be closed first, as the system allows.
  blocks->read = [open](uint64_t offset, uint8_t* out, size_t count) {
    return readInto(open->fd, offset, out, count);
  };
  blocks->readLimit = pe::kFileReadLimit;
  // The headers are checked through the same blocks the views read, so the
  // first block, which holds them in an ordinary image, is read once.
  pe::ImageView whole;
  const auto wholeSize = static_cast<uint32_t>(std::min<uint64_t>(fileSize, UINT32_MAX));
  whole.regions.push_back({0, wholeSize, nullptr, wholeSize, 0});
  whole.file = blocks;
  auto source = std::make_shared<ImageSource>();
  if (!layOutImage(whole, fileSize, anyMachine, source->regions)) {
    setLastError(kErrorBadExeFormat);
    return kNoMapping;
  }
  source->base = pe::presentSpanAt(whole, 0).bytes;  // the first block, read by the checks
  source->blocks = std::move(blocks);
  if (source->base == nullptr) {
    setLastError(kErrorBadExeFormat);
    return kNoMapping;
  }
  return static_cast<MappingHandle>(mappings.add(std::move(source)) + 1);
}

}  // namespace

MappingHandle createImageMapping(FileHandle file) { return createMapping(file, false); }

MappingHandle createResourceMapping(FileHandle file) { return createMapping(file, true); }

void closeMapping(MappingHandle mapping) { mappings.remove(mappingSlot(mapping)); }

bool mapImageView(MappingHandle mapping, pe::ImageView& view) {
  const std::shared_ptr<ImageSource> source = mappings.find(mappingSlot(mapping));
  if (source == nullptr) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  view.base = source->base;
  view.regions = source->regions;
  view.file = source->blocks;
  return true;
}

// The view's blocks go with the view itself, when its holder drops it.
void unmapImageView(const pe::ImageView&) {}

}  // namespace platform
