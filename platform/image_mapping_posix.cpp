// Linux emulation of read-only image mappings. The file is not laid out in
// memory: it is mapped as it is, and the view describes where the headers and
// each section lie, so mapping costs what reading the headers costs whatever
// the file's size.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pe/exports.h"
#include "pe/headers.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/image_mapping.h"
#include "platform/posix_path.h"

namespace platform {
namespace {

constexpr uint32_t kMaxSections = 96;              // the system loader's own limit
constexpr uint32_t kReadableSection = 0xC0000000;  // IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE
constexpr uint64_t kDosHeaderSize = sizeof(pe::DosHeaderRecord);
constexpr uint32_t kOptionalFieldsNeeded = pe::kOptionalHeaderFixedPart;  // through SizeOfHeaders

// Where one region's bytes lie in the file.
struct RegionLayout {
  uint32_t rva;
  uint32_t size;
  uint64_t fileOffset;
  uint32_t byteCount;
  bool read = false;  // read into memory when a view is made, not mapped
};

// Sections holding the directories the caller walks are read rather than
// mapped when they are this small. Unmapping pages that were touched costs a
// TLB flush, far dearer than the read on virtual machines; a view whose
// walks stay in read sections touches no mapped page at all.
constexpr uint32_t kMaxReadSection = 256 * 1024;
// A walk of the resource tree follows one path down to one entry: in a large
// resource section (icons, dialogs) it touches a few pages of many, which
// cost less to fault in than the whole section costs to read.
constexpr uint32_t kMaxReadResourceSection = 64 * 1024;

// The pages of one mapping: the file's bytes mapped, and the parts served
// from memory. The mapping handle and each view of it share them, since
// either may be released first (as the system allows); the last one unmaps.
// Memory for a section read into memory.
struct SectionBuffer {
  uint8_t* bytes = nullptr;
  size_t capacity = 0;
};

// A run reads sections of hundreds of images one after another. Memory fresh
// from the system costs a page fault per page on first touch, which in a
// virtual machine takes longer than reading the page itself (measured: 14 µs
// a page, against under 1 µs when the pages are made present in one call).
// So buffers are made present when made, and kept, a few of them, for the
// next image's sections once a view is released.
constexpr size_t kSectionBufferGranule = 64 * 1024;
constexpr size_t kMaxSpareBuffers = 4;
std::mutex spareBuffersLock;
std::vector<SectionBuffer> spareBuffers;

SectionBuffer takeSectionBuffer(size_t size) {
  SectionBuffer buffer;
  {
    std::lock_guard<std::mutex> hold(spareBuffersLock);
    auto best = spareBuffers.end();  // the smallest spare that holds it
    for (auto it = spareBuffers.begin(); it != spareBuffers.end(); ++it) {
      if (it->capacity >= size && (best == spareBuffers.end() || it->capacity < best->capacity)) best = it;
    }
    if (best != spareBuffers.end()) {
      buffer = *best;
      spareBuffers.erase(best);
    }
  }
  if (buffer.bytes == nullptr) {
    const size_t capacity = (size + kSectionBufferGranule - 1) / kSectionBufferGranule * kSectionBufferGranule;
    void* made = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (made == MAP_FAILED) return {};
    // Older kernels refuse the advice; the pages then come as they are touched.
    madvise(made, capacity, MADV_POPULATE_WRITE);
    buffer = {static_cast<uint8_t*>(made), capacity};
  }
  // Under the address sanitizer, the bytes past the section read as out of
  // bounds, as a buffer of the section's own size would.
  ASAN_POISON_MEMORY_REGION(buffer.bytes, buffer.capacity);
  ASAN_UNPOISON_MEMORY_REGION(buffer.bytes, size);
  return buffer;
}

void releaseSectionBuffer(SectionBuffer buffer) {
  // A view released is gone: reading its bytes is a fault the sanitizer shows.
  ASAN_POISON_MEMORY_REGION(buffer.bytes, buffer.capacity);
  std::lock_guard<std::mutex> hold(spareBuffersLock);
  if (spareBuffers.size() < kMaxSpareBuffers) {
    spareBuffers.push_back(buffer);
    return;
  }
  auto smallest = std::min_element(spareBuffers.begin(), spareBuffers.end(),
                                   [](const SectionBuffer& a, const SectionBuffer& b) { return a.capacity < b.capacity; });
  if (smallest->capacity < buffer.capacity) std::swap(*smallest, buffer);
  // The marks would outlive the pages and fall on what is mapped there next.
  ASAN_UNPOISON_MEMORY_REGION(buffer.bytes, buffer.capacity);
  munmap(buffer.bytes, buffer.capacity);
}

struct MappedPages {
  const uint8_t* base = nullptr;
  size_t length = 0;
  std::vector<const uint8_t*> regionBytes;  // per region of the layout
  std::vector<uint8_t> headers;             // empty: mapped
  std::vector<SectionBuffer> sections;
  MappedPages() = default;
  MappedPages(const MappedPages&) = delete;
  MappedPages& operator=(const MappedPages&) = delete;
  ~MappedPages();
};

struct ImageLayout {
  std::shared_ptr<MappedPages> pages;
  uint64_t mapLength = 0;  // bytes of the file the regions use
  std::vector<RegionLayout> regions;
  // The header region's bytes as read for the checks, when that read held
  // them whole: views serve them from a copy, so that reading the headers
  // faults in no page of the mapping (unmapping touched pages is what costs).
  std::vector<uint8_t> headers;
  // The export directory, when its section is to be read.
  size_t exportRegion = SIZE_MAX;
  pe::DataDirectory exportDirectory;
  // The export section's bytes read from its directory on, when they hold
  // all of it that the view serves from memory: the view takes them over.
  SectionBuffer exportCopy;
  uint32_t exportCopyRva = 0;
  uint32_t exportCopySize = 0;
};

ImageLayout* layoutOf(MappingHandle mapping) { return reinterpret_cast<ImageLayout*>(mapping); }

// The bytes after "PE\0\0" that the header checks may read: the file
// header, the largest optional header and the largest section table.
constexpr uint64_t kHeaderTail = sizeof(pe::NtHeadersRecord) + 0xFFFF +
                                 uint64_t{pe::kSectionHeaderSize} * kMaxSections;

// Checks the headers the way a loader would before mapping and lays out the
// regions. False for anything that is not a loadable image.
bool checkHeaders(const pe::ImageView& file, uint64_t fileSize, DirectorySet walked, ImageLayout& layout) {
  pe::Headers headers;
  if (fileSize < kDosHeaderSize || !pe::parseHeaders(file, headers)) return false;
  // The optional header's fields up to SizeOfHeaders must be in the file.
  if (headers.optionalHeaderAt() + kOptionalFieldsNeeded > fileSize) {
    return false;
  }
  if (headers.magic == 0) return false;
  if (headers.sectionCount > kMaxSections || headers.optionalHeaderSize < kOptionalFieldsNeeded) {
    return false;
  }
  const uint32_t sectionAlignment = headers.sectionAlignment;
  const uint32_t imageSize = headers.imageSize;
  const uint64_t tableEnd = headers.sectionTableEnd();
  if (tableEnd > fileSize || headers.headersSize > fileSize) return false;
  uint64_t headerExtent = std::max<uint64_t>(headers.headersSize, tableEnd);
  if (imageSize < headerExtent) return false;

  layout.regions.clear();
  layout.regions.push_back(
      {0, static_cast<uint32_t>(headerExtent), 0, static_cast<uint32_t>(headerExtent)});
  uint64_t mapLength = headerExtent;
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
    auto present = static_cast<uint32_t>(std::min<uint64_t>(s.rawSize, extent));
    layout.regions.push_back({s.rva, static_cast<uint32_t>(extent), s.rawOffset, present});
    if (present > 0) mapLength = std::max<uint64_t>(mapLength, uint64_t{s.rawOffset} + present);
  }
  layout.mapLength = mapLength;
  layout.exportRegion = SIZE_MAX;
  size_t sharedRegions = 0;  // regions holding another walked directory besides exports
  size_t walkedRegions[16];
  for (uint32_t index = 0; index < 16; ++index) {
    walkedRegions[index] = SIZE_MAX;
    pe::DataDirectory directory;
    if ((walked & directoryBit(index)) == 0 || !pe::findDataDirectory(file, headers, index, directory) ||
        directory.rva == 0)
      continue;
    for (size_t i = 1; i < layout.regions.size(); ++i) {
      RegionLayout& r = layout.regions[i];
      if (directory.rva - r.rva < r.size) {
        const uint32_t limit = index == pe::kResourceDirectory ? kMaxReadResourceSection : kMaxReadSection;
        r.read = r.read || (r.byteCount > 0 && r.byteCount <= limit);
        walkedRegions[index] = i;
        if (index == pe::kExportDirectory) layout.exportDirectory = directory;
        break;
      }
    }
  }
  // The export section's read is narrowed to what its directory uses when it
  // serves no other directory the caller walks.
  const size_t exports = walkedRegions[pe::kExportDirectory];
  for (uint32_t index = 0; index < 16; ++index) {
    if (index != pe::kExportDirectory && walkedRegions[index] == exports) ++sharedRegions;
  }
  if (exports != SIZE_MAX && layout.regions[exports].read && sharedRegions == 0) layout.exportRegion = exports;
  return true;
}

// Another process may cut a mapped file short; reading a page past its new
// end raises SIGBUS. Such a page of a live view is replaced by a page of
// zeros, so the view reads as an image whose rest is zero, and the run goes
// on. A fault anywhere else kills the process as before.
struct LiveView {
  uintptr_t start = 0;
  size_t length = 0;  // 0: slot free
};
constexpr size_t kMaxLiveViews = 16;
LiveView liveViews[kMaxLiveViews];
size_t pageSize = 0;

void onBusError(int, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (const LiveView& view : liveViews) {
    if (view.length == 0 || at - view.start >= view.length) continue;
    void* page = reinterpret_cast<void*>(at & ~(uintptr_t{pageSize} - 1));
    if (mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      return;
    }
  }
  signal(SIGBUS, SIG_DFL);  // the access faults again, now fatally
}

void guardView(const void* base, size_t length) {
  if (pageSize == 0) {
    pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action{};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
  }
  for (LiveView& view : liveViews) {
    if (view.length == 0) {
      view = {reinterpret_cast<uintptr_t>(base), length};
      return;
    }
  }
}

void unguardView(const void* base) {
  for (LiveView& view : liveViews) {
    if (view.start == reinterpret_cast<uintptr_t>(base)) view = LiveView{};
  }
}

MappedPages::~MappedPages() {
  for (const SectionBuffer& buffer : sections) releaseSectionBuffer(buffer);
  if (base == nullptr) return;
  munmap(const_cast<uint8_t*>(base), length);
  unguardView(base);
}

// Reads up to `count` bytes at `offset` into `out`; gives how many were
// there before the file ended.
size_t readInto(int fd, uint64_t offset, uint8_t* out, size_t count) {
  size_t got = 0;
  while (got < count) {
    ssize_t n = pread(fd, out + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

std::vector<uint8_t> readAt(int fd, uint64_t offset, uint64_t count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  bytes.resize(readInto(fd, offset, bytes.data(), bytes.size()));
  return bytes;
}

// Where an ordinary image's headers end: one read of this much usually holds
// them all.
constexpr uint64_t kFirstRead = 4096;

// The headers are read, not mapped: a file cut short meanwhile gives a
// short read, never a fault. One read from the start serves when the headers
// lie within its bytes; otherwise the view holds the DOS header at RVA 0 and
// what follows the PE offset at RVA = its file offset.
bool layOutImage(int fd, uint64_t fileSize, DirectorySet walked, ImageLayout& layout) {
  if (fileSize < kDosHeaderSize) return false;
  std::vector<uint8_t> head = readAt(fd, 0, std::min(fileSize, kFirstRead));
  if (head.size() < kDosHeaderSize) return false;
  const pe::ImageView headView = pe::contiguousView(head.data(), static_cast<uint32_t>(head.size()));
  uint32_t peOffset = 0;
  if (!pe::readPeOffset(headView, peOffset) || peOffset >= fileSize) return false;
  pe::Headers headers;
  if (pe::parseHeaders(headView, headers) && headers.sectionCount <= kMaxSections &&
      headers.sectionTableEnd() <= head.size()) {
    if (!checkHeaders(headView, fileSize, walked, layout)) return false;
    if (layout.regions[0].byteCount <= head.size()) {
      head.resize(layout.regions[0].byteCount);
      layout.headers = std::move(head);
    }
    return true;
  }
  head.resize(kDosHeaderSize);
  const std::vector<uint8_t> tail = readAt(fd, peOffset, std::min(kHeaderTail, fileSize - peOffset));
  pe::ImageView view = pe::contiguousView(head.data(), static_cast<uint32_t>(head.size()));
  view.regions.push_back({peOffset, static_cast<uint32_t>(tail.size()), tail.data(),
                          static_cast<uint32_t>(tail.size())});
  return checkHeaders(view, fileSize, walked, layout);
}

// Reads the file bytes of `region` at RVAs [rva, rva + count) into `out`;
// false unless all of them are the region's present bytes.
bool readRegionBytes(int fd, const RegionLayout& region, uint64_t rva, uint64_t count, std::vector<uint8_t>& out) {
  if (rva < region.rva || rva - region.rva > region.byteCount || count > region.byteCount - (rva - region.rva)) {
    return false;
  }
  out.resize(static_cast<size_t>(count));
  return readInto(fd, region.fileOffset + (rva - region.rva), out.data(), out.size()) == out.size();
}

// Room read past each name and forwarder text: most are far shorter.
constexpr uint64_t kExportTextRoom = 256;
// The first read at the export directory: it often holds all the directory
// uses, and a second read costs about as much as a few KiB more of this one.
constexpr uint64_t kExportProbe = 16 * 1024;

// The section's bytes read from the export directory on.
struct ExportProbe {
  const uint8_t* bytes = nullptr;
  uint64_t rva = 0;
  uint64_t size = 0;
};

// `length` bytes at `rva`: from the probe when they lie there, else read for
// the purpose.
bool probeOrRegionBytes(int fd, const RegionLayout& region, const ExportProbe& probe, uint64_t rva,
                        uint64_t length, std::vector<uint8_t>& out) {
  if (rva >= probe.rva && rva - probe.rva <= probe.size && length <= probe.size - (rva - probe.rva)) {
    const uint8_t* from = probe.bytes + (rva - probe.rva);
    out.assign(from, from + length);
    return true;
  }
  return readRegionBytes(fd, region, rva, length, out);
}

// The RVAs of the export section that its directory uses, as the format's
// own reader tells them, from `probe`, the section's bytes read from the
// directory on. False when the directory cannot be read, and nothing then
// narrows the read.
bool exportsWindow(int fd, const RegionLayout& region, const pe::DataDirectory& directory, const ExportProbe& probe,
                   uint64_t& start, uint64_t& end) {
  if (probe.size < pe::kExportDirectorySize) return false;
  const pe::ReadBytesAt read = [&](uint64_t rva, uint64_t length, std::vector<uint8_t>& out) {
    return probeOrRegionBytes(fd, region, probe, rva, length, out);
  };
  return pe::exportDirectorySpan(directory, region.rva, uint64_t{region.rva} + region.byteCount, kExportTextRoom,
                                 read, start, end);
}

// Only the part of the export section its directory uses is read: Wine's
// DLLs keep several times as much relay data in that section after it. The
// rest of the section stays mapped, so a read that does go there is served
// as before; the section's region is cut in pieces that cover it in order.
// The first read, at the directory, serves the part read when it holds it,
// and the whole section when that is what it read.
void narrowExportsRead(int fd, ImageLayout& layout) {
  if (layout.exportRegion >= layout.regions.size()) return;
  const RegionLayout whole = layout.regions[layout.exportRegion];
  const pe::DataDirectory& directory = layout.exportDirectory;
  const uint64_t regionEnd = uint64_t{whole.rva} + whole.byteCount;
  if (directory.rva < whole.rva || directory.rva >= regionEnd) return;
  const uint64_t probeLength = std::min<uint64_t>(kExportProbe, regionEnd - directory.rva);
  SectionBuffer buffer = takeSectionBuffer(static_cast<size_t>(probeLength));
  if (buffer.bytes == nullptr) return;
  const ExportProbe probe{buffer.bytes, directory.rva,
                          readInto(fd, whole.fileOffset + (directory.rva - whole.rva), buffer.bytes, probeLength)};
  auto keepProbe = [&](uint64_t size) {
    ASAN_POISON_MEMORY_REGION(buffer.bytes + size, buffer.capacity - size);
    layout.exportCopy = buffer;
    layout.exportCopyRva = directory.rva;
    layout.exportCopySize = static_cast<uint32_t>(size);
  };
  uint64_t start = 0;
  uint64_t end = 0;
  if (!exportsWindow(fd, whole, directory, probe, start, end) || (end - start) * 2 >= whole.byteCount) {
    // Most of it used, or nothing known: the whole section is read.
    if (directory.rva == whole.rva && probe.size == whole.byteCount) {
      keepProbe(probe.size);
    } else {
      releaseSectionBuffer(buffer);
    }
    return;
  }
  std::vector<RegionLayout> pieces;
  auto piece = [&](uint64_t from, uint64_t to, bool read) {
    if (to <= from) return;
    const uint64_t offset = from - whole.rva;
    const uint64_t present = offset < whole.byteCount ? std::min<uint64_t>(to - from, whole.byteCount - offset) : 0;
    pieces.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to - from), whole.fileOffset + offset,
                      static_cast<uint32_t>(present), read});
  };
  // The part read begins at the directory, as linkers lay it out, or before.
  const uint64_t probeEnd = directory.rva + probe.size;
  piece(whole.rva, start, false);
  if (start == directory.rva) {
    piece(start, std::min(end, probeEnd), true);  // served by the first read
    piece(probeEnd, end, true);
  } else {
    piece(start, end, true);
  }
  piece(end, uint64_t{whole.rva} + whole.size, false);
  layout.regions.erase(layout.regions.begin() + static_cast<std::ptrdiff_t>(layout.exportRegion));
  layout.regions.insert(layout.regions.begin() + static_cast<std::ptrdiff_t>(layout.exportRegion), pieces.begin(),
                        pieces.end());
  if (start == directory.rva) {
    keepProbe(std::min(end, probeEnd) - start);
  } else {
    releaseSectionBuffer(buffer);
  }
}

// Maps the file's bytes and reads the regions served from memory. A file cut
// short since it was checked reads as zeros past its end, as a mapping does.
std::shared_ptr<MappedPages> mapPages(int fd, ImageLayout& layout) {
  const SectionBuffer exportCopy = std::exchange(layout.exportCopy, SectionBuffer{});
  void* base = mmap(nullptr, layout.mapLength, PROT_READ, MAP_PRIVATE, fd, 0);
  if (base == MAP_FAILED) {
    if (exportCopy.bytes != nullptr) releaseSectionBuffer(exportCopy);
    return nullptr;
  }
  auto pages = std::make_shared<MappedPages>();
  pages->base = static_cast<const uint8_t*>(base);
  pages->length = layout.mapLength;
  guardView(base, layout.mapLength);
  if (exportCopy.bytes != nullptr) pages->sections.push_back(exportCopy);
  for (const RegionLayout& r : layout.regions) {
    const uint8_t* bytes = r.byteCount > 0 ? pages->base + r.fileOffset : nullptr;
    if (pages->regionBytes.empty() && !layout.headers.empty()) {  // region 0: the headers
      pages->headers = std::move(layout.headers);
      bytes = pages->headers.data();
    } else if (r.read && exportCopy.bytes != nullptr && r.rva == layout.exportCopyRva &&
               r.byteCount == layout.exportCopySize) {
      bytes = exportCopy.bytes;  // read already, when the export section's read was narrowed
    } else if (r.read) {
      const SectionBuffer buffer = takeSectionBuffer(r.byteCount);
      if (buffer.bytes == nullptr) return nullptr;
      pages->sections.push_back(buffer);
      uint8_t* copy = buffer.bytes;
      const size_t got = readInto(fd, r.fileOffset, copy, r.byteCount);
      std::fill(copy + got, copy + r.byteCount, uint8_t{0});
      bytes = copy;
    }
    pages->regionBytes.push_back(bytes);
  }
  return pages;
}

// The pages each live view keeps.
struct ViewRecord {
  const uint8_t* base = nullptr;
  std::shared_ptr<MappedPages> pages;
};
std::mutex viewRecordsLock;
std::vector<ViewRecord> viewRecords;

}  // namespace

FileHandle openFileForReading(const std::wstring& path) {
  // Non-blocking, and the type checked again on the descriptor: an entry
  // swapped for a FIFO or a device after it was looked at must not hold the
  // run. The name as spelled is tried first: when it is there, the open is
  // the whole look-up.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  uint32_t error = 3;  // an empty path: no such folder
  const SpelledPath spelled = path.empty() ? SpelledPath{} : spelledPath(path, error);
  std::string native = spelled.text;
  int fd = native.empty() ? -1 : open(native.c_str(), kFlags);
  if (fd < 0 && !native.empty()) {
    if (errno == ENOENT || errno == ENOTDIR) {
      native = matchLetterCase(spelled, error);
      fd = native.empty() ? -1 : open(native.c_str(), kFlags);
      if (fd < 0 && !native.empty()) error = errorCodeForOpen(errno, native);
    } else {
      error = errorCodeForOpen(errno, native);
    }
  }
  if (fd < 0) {
    setLastError(error);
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

bool fileIdentityOf(FileHandle file, FileIdentity& out) {
  struct stat st{};
  if (file < 0 || fstat(static_cast<int>(file), &st) != 0) return false;
  out = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

MappingHandle createImageMapping(FileHandle file, DirectorySet walked) {
  struct stat st;
  if (file < 0 || fstat(static_cast<int>(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    setLastError(kErrorBadExeFormat);
    return kNoMapping;
  }
  auto layout = std::make_unique<ImageLayout>();
  if (!layOutImage(static_cast<int>(file), static_cast<uint64_t>(st.st_size), walked, *layout)) {
    setLastError(kErrorBadExeFormat);
    return kNoMapping;
  }
  narrowExportsRead(static_cast<int>(file), *layout);
  // Mapped now, as the system's section object holds the file: the file
  // handle may be closed before any view is made.
  layout->pages = mapPages(static_cast<int>(file), *layout);
  if (layout->pages == nullptr) {
    setLastError(8);  // not enough resources
    return kNoMapping;
  }
  return reinterpret_cast<MappingHandle>(layout.release());
}

void closeMapping(MappingHandle mapping) { delete layoutOf(mapping); }

bool mapImageView(MappingHandle mapping, pe::ImageView& view) {
  const ImageLayout* layout = layoutOf(mapping);
  if (layout == nullptr) {
    setLastError(6);  // an invalid handle
    return false;
  }
  const MappedPages& pages = *layout->pages;
  pe::ImageView made;
  made.base = pages.base;
  for (size_t i = 0; i < layout->regions.size(); ++i) {
    const RegionLayout& r = layout->regions[i];
    made.regions.push_back({r.rva, r.size, pages.regionBytes[i], r.byteCount});
  }
  {
    std::lock_guard<std::mutex> hold(viewRecordsLock);
    viewRecords.push_back({pages.base, layout->pages});
  }
  view = std::move(made);
  return true;
}

void unmapImageView(const pe::ImageView& view) {
  if (view.base == nullptr) return;
  std::shared_ptr<MappedPages> released;  // unmapped, when last, outside the lock
  std::lock_guard<std::mutex> hold(viewRecordsLock);
  auto record = std::find_if(viewRecords.begin(), viewRecords.end(),
                             [&](const ViewRecord& r) { return r.base == view.base; });
  if (record == viewRecords.end()) return;  // not a view of ours, or released already
  released = std::move(record->pages);
  viewRecords.erase(record);
}

}  // namespace platform
