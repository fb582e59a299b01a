#include "locate/file_version.h"

#include <cstdint>
#include <cwchar>
#include <vector>

#include "platform/file_version.h"

namespace {

// VS_FIXEDFILEINFO: 13 DWORDs; the file version is the third and fourth.
constexpr uint32_t kFixedFileInfoSize = 52;
constexpr size_t kFileVersionMsOffset = 8;
constexpr size_t kFileVersionLsOffset = 12;

uint32_t readU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

std::wstring fileVersion(const std::wstring& path) {
  uint32_t size = platform::getFileVersionInfoSize(path);
  if (size == 0) return std::wstring();
  std::vector<uint8_t> buffer(size, 0);
  if (!platform::getFileVersionInfo(path, size, buffer.data())) return std::wstring();

  const void* value = nullptr;
  uint32_t length = 0;
  if (!platform::verQueryValue(buffer.data(), L"\\", value, length) || value == nullptr) {
    return std::wstring();
  }
  // A malformed resource can hand back a short record, or one that runs past
  // the buffer: use it only when the whole record lies inside the buffer.
  if (length < kFixedFileInfoSize) return std::wstring();
  auto start = reinterpret_cast<uintptr_t>(buffer.data());
  auto at = reinterpret_cast<uintptr_t>(value);
  if (at < start || at - start > size || size - (at - start) < kFixedFileInfoSize) {
    return std::wstring();
  }
  const uint8_t* record = buffer.data() + (at - start);
  uint32_t ms = readU32(record + kFileVersionMsOffset);
  uint32_t ls = readU32(record + kFileVersionLsOffset);

  wchar_t text[64] = {};
  std::swprintf(text, 64, L"%u.%u.%u.%u", ms >> 16, ms & 0xFFFFu, ls >> 16, ls & 0xFFFFu);
  return text;
}
