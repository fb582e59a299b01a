#include "image/file_version.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <vector>

#include "pe/version_resource.h"
#include "platform/version_info.h"

std::wstring fileVersion(const std::wstring& path, const pe::Image* image) {
  std::vector<uint8_t> buffer;
  if (!platform::readFileVersionInfo(path, image, buffer) || buffer.empty()) return std::wstring();
  const auto size = static_cast<uint32_t>(buffer.size());

  const void* value = nullptr;
  uint32_t length = 0;
  if (!platform::verQueryValue(buffer, L"\\", value, length) || value == nullptr) {
    return std::wstring();
  }
  // A malformed resource can hand back a short record, or one that runs past
  // the buffer: use it only when the whole record lies inside the buffer.
  auto start = reinterpret_cast<uintptr_t>(buffer.data());
  auto at = reinterpret_cast<uintptr_t>(value);
  if (at < start || at - start > size) return std::wstring();
  const auto offset = static_cast<uint32_t>(at - start);
  pe::FixedFileInfo info;
  if (!pe::decodeFixedFileInfo(buffer.data() + offset, std::min(length, size - offset), info)) {
    return std::wstring();
  }
  const uint32_t ms = info.fileVersionMs;
  const uint32_t ls = info.fileVersionLs;

  wchar_t text[64] = {};
  std::swprintf(text, 64, L"%u.%u.%u.%u", ms >> 16, ms & 0xFFFFu, ls >> 16, ls & 0xFFFFu);
  return text;
}
