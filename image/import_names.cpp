#include "image/import_names.h"

#include <vector>

#include "platform/text.h"

namespace {

constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kDelayImportDirectory = 13;

// The RVA of data directory `index` as the headers record it; false when the
// image has no such directory. Computed from the headers so that no
// image-help library is needed.
bool directoryRva(const platform::ImageView& view, uint32_t index, uint32_t& rva) {
  uint16_t dosSignature = 0;
  uint32_t rawOffset = 0;
  if (!platform::readImageU16(view, 0, dosSignature) || dosSignature != 0x5A4D) return false;
  if (!platform::readImageU32(view, 0x3C, rawOffset)) return false;
  int32_t peOffset = static_cast<int32_t>(rawOffset);
  if (peOffset < 0) return false;
  uint32_t peSignature = 0;
  if (!platform::readImageU32(view, static_cast<uint64_t>(peOffset), peSignature) ||
      peSignature != 0x00004550) {
    return false;
  }
  uint64_t optional = static_cast<uint64_t>(peOffset) + 24;
  uint16_t magic = 0;
  if (!platform::readImageU16(view, optional, magic)) return false;
  uint64_t countAt = 0;
  uint64_t entriesAt = 0;
  if (magic == 0x10B) {
    countAt = optional + 92, entriesAt = optional + 96;
  } else if (magic == 0x20B) {
    countAt = optional + 108, entriesAt = optional + 112;
  } else {
    return false;
  }
  uint32_t count = 0;
  if (!platform::readImageU32(view, countAt, count) || index >= count) return false;
  uint32_t value = 0;
  if (!platform::readImageU32(view, entriesAt + 8ull * index, value) || value == 0) return false;
  rva = value;
  return true;
}

// Appends the names of one directory's descriptors. The directory ends at the
// first zero name field, or where a descriptor or its name would leave the
// view.
void collectDirectory(const platform::ImageView& view, uint32_t index, uint32_t stride,
                      uint32_t nameField, ImportNameList& list) {
  uint32_t start = 0;
  if (!directoryRva(view, index, start)) return;
  std::string name;
  for (uint64_t at = start;; at += stride) {
    uint32_t nameRva = 0;
    if (!platform::readImageU32(view, at + nameField, nameRva) || nameRva == 0) return;
    if (!platform::readImageString(view, nameRva, name)) return;
    if (!name.empty()) list.push_back(name);
  }
}

}  // namespace

void collectImportNames(const platform::ImageView& view, ImportNameList& list) {
  if (view.base == nullptr) return;
  collectDirectory(view, kImportDirectory, 20, 12, list);
  collectDirectory(view, kDelayImportDirectory, 32, 4, list);
}

std::string asciiLower(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return folded;
}

bool isApiSetName(const std::string& foldedName) {
  return foldedName.starts_with("api-ms-win-") || foldedName.starts_with("ext-ms-win-");
}

std::wstring utf8ToWide(const std::string& name) {
  if (name.empty()) return std::wstring();
  int count = platform::multiByteToWideChar(name.c_str(), nullptr, 0);
  if (count <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(count), L'\0');
  int written = platform::multiByteToWideChar(name.c_str(), wide.data(), count);
  wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
  if (!wide.empty() && wide.back() == L'\0') wide.pop_back();
  return wide;
}
