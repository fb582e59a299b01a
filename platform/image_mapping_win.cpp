#include <windows.h>

#include "platform/image_mapping.h"

namespace platform {
namespace {

HANDLE asHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// The image's size as its optional header records it. The system has checked
// the headers before mapping them; the reads still stay inside the pages that
// hold them.
uint32_t imageSize(const uint8_t* base) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(base, &info, sizeof info) == 0) return 0;
  uint32_t headerBytes = static_cast<uint32_t>(
      info.RegionSize - (base - static_cast<const uint8_t*>(info.BaseAddress)));
  ImageView headers = contiguousView(base, headerBytes);
  uint32_t peOffset = 0;
  uint32_t size = 0;
  if (!readImageU32(headers, 0x3C, peOffset) || static_cast<int32_t>(peOffset) < 0) return 0;
  if (!readImageU32(headers, uint64_t{peOffset} + 24 + 56, size)) return 0;
  return size;
}

}  // namespace

FileHandle openFileForReading(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  return file == INVALID_HANDLE_VALUE ? kInvalidFileHandle : reinterpret_cast<FileHandle>(file);
}

void closeFile(FileHandle file) {
  if (file != kInvalidFileHandle) CloseHandle(asHandle(file));
}

MappingHandle createImageMapping(FileHandle file) {
  HANDLE mapping =
      CreateFileMappingW(asHandle(file), nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr);
  return reinterpret_cast<MappingHandle>(mapping);
}

void closeMapping(MappingHandle mapping) {
  if (mapping != kNoMapping) CloseHandle(asHandle(mapping));
}

bool mapImageView(MappingHandle mapping, ImageView& view) {
  void* base = MapViewOfFile(asHandle(mapping), FILE_MAP_READ, 0, 0, 0);
  if (base == nullptr) return false;
  // The system lays out the whole image: one region covering SizeOfImage.
  view = contiguousView(static_cast<const uint8_t*>(base), imageSize(static_cast<const uint8_t*>(base)));
  return true;
}

void unmapImageView(const ImageView& view) {
  if (view.base != nullptr) UnmapViewOfFile(view.base);
}

}  // namespace platform
