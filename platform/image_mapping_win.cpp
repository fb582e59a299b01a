#include <windows.h>

#include "pe/headers.h"
#include "platform/image_mapping.h"

namespace platform {
namespace {

HANDLE asHandle(FileHandle file) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file)); }
HANDLE asHandle(MappingHandle mapping) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(mapping)); }

// The image's size as its optional header records it. The system has checked
// the headers before mapping them; the reads still stay inside the pages that
// hold them.
uint32_t imageSize(const uint8_t* base) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(base, &info, sizeof info) == 0) return 0;
  uint32_t headerBytes = static_cast<uint32_t>(
      info.RegionSize - static_cast<SIZE_T>(base - static_cast<const uint8_t*>(info.BaseAddress)));
  pe::Headers headers;
  if (!pe::parseHeaders(pe::contiguousView(base, headerBytes), headers)) return 0;
  return headers.imageSize;
}

bool readable(const MEMORY_BASIC_INFORMATION& info) {
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return info.State == MEM_COMMIT && (info.Protect & kReadable) != 0 &&
         (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) == 0;
}

// The view as the runs of readable pages within SizeOfImage: a section the
// image marks neither readable nor writable is mapped without access, and
// reading it would fault.
pe::ImageView readableView(const uint8_t* base, uint32_t size) {
  pe::ImageView view;
  view.base = base;
  const uint8_t* at = base;
  const uint8_t* end = base + size;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(at, &info, sizeof info) == 0) break;
    const uint8_t* next = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
    if (next > end) next = end;
    if (next <= at) break;
    if (readable(info)) {
      auto rva = static_cast<uint32_t>(at - base);
      auto extent = static_cast<uint32_t>(next - at);
      if (!view.regions.empty() && view.regions.back().rva + view.regions.back().size == rva) {
        view.regions.back().size += extent;
        view.regions.back().byteCount += extent;
      } else {
        view.regions.push_back({rva, extent, at, extent});
      }
    }
    at = next;
  }
  return view;
}

}  // namespace

FileHandle openFileForReading(const std::wstring& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  return file == INVALID_HANDLE_VALUE ? kInvalidFileHandle : static_cast<FileHandle>(reinterpret_cast<intptr_t>(file));
}

void closeFile(FileHandle file) {
  if (file != kInvalidFileHandle) CloseHandle(asHandle(file));
}

bool fileIdentityOf(FileHandle file, FileIdentity& out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (file == kInvalidFileHandle || !GetFileInformationByHandle(asHandle(file), &info)) return false;
  out = {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
  return true;
}

MappingHandle createImageMapping(FileHandle file) {
  HANDLE mapping =
      CreateFileMappingW(asHandle(file), nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr);
  return static_cast<MappingHandle>(reinterpret_cast<intptr_t>(mapping));
}

void closeMapping(MappingHandle mapping) {
  if (mapping != kNoMapping) CloseHandle(asHandle(mapping));
}

bool mapImageView(MappingHandle mapping, pe::ImageView& view) {
  void* base = MapViewOfFile(asHandle(mapping), FILE_MAP_READ, 0, 0, 0);
  if (base == nullptr) return false;
  // The system lays out the whole image, SizeOfImage bytes from the base.
  const auto* bytes = static_cast<const uint8_t*>(base);
  view = readableView(bytes, imageSize(bytes));
  return true;
}

void unmapImageView(const pe::ImageView& view) {
  if (view.base != nullptr) UnmapViewOfFile(view.base);
}

}  // namespace platform
