#include "image/api_set_file.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/file_head.h"

namespace {

// Real schema files keep their headers in the first kilobyte and are about
// 70 to 100 KiB: one read of this size takes all of one, and only a larger
// section is read on, as far as it goes, up to kMaxFileBytes.
constexpr size_t kHeadBytes = 128 * 1024;
constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

// Wide text as UTF-16 code units (wchar_t holds code points on Linux).
std::u16string utf16(const std::wstring& text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    const auto code = static_cast<uint32_t>(c);
    if (code > 0xFFFF && code <= 0x10FFFF) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code > 0xFFFF ? 0xFFFD : code);
    }
  }
  return out;
}

std::wstring wide(const std::u16string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (sizeof(wchar_t) == 4 && code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    }
    out += static_cast<wchar_t>(code);
  }
  return out;
}

}  // namespace

bool loadApiSetSchema(const std::wstring& path, pe::ApiSetSchema& schema) {
  std::vector<uint8_t> file;
  uint64_t offset = 0, length = 0;
  if (!platform::readFileHead(path, kHeadBytes, file) ||
      pe::findApiSetSection(file.data(), file.size(), offset, length) != pe::ReadStatus::Read || offset > kMaxFileBytes ||
      length > kMaxFileBytes - offset)
    return false;
  if (offset + length > file.size()) {
    // The section lies past the head: read on to where it ends, where the
    // headers already read place it.
    if (file.size() < kHeadBytes || !platform::readFileHead(path, offset + length, file) ||
        offset + length > file.size())
      return false;
  }
  std::vector<uint8_t> section(file.begin() + static_cast<std::ptrdiff_t>(offset),
                               file.begin() + static_cast<std::ptrdiff_t>(offset + length));
  return pe::readApiSetSchema(std::move(section), schema);
}

pe::ApiSetAnswer resolveContract(const pe::ApiSetSchema& schema, const std::wstring& name,
                                 const std::wstring& importer, std::wstring& host) {
  pe::ApiSetResolution resolution = pe::resolveApiSet(schema, utf16(name), utf16(importer));
  host = wide(resolution.host);
  return resolution.answer;
}
