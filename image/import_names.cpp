#include "image/import_names.h"

#include <vector>

#include "platform/pe_headers.h"
#include "platform/text.h"

namespace {

constexpr uint32_t kImportDirectory = 1;
constexpr uint32_t kDelayImportDirectory = 13;

// Appends the names of one directory's descriptors. The directory ends at the
// first zero name field, or where a descriptor or its name would leave the
// view.
void collectDirectory(const platform::ImageView& view, uint32_t index, uint32_t stride,
                      uint32_t nameField, ImportNameList& list) {
  uint32_t start = 0;
  if (!platform::dataDirectoryRva(view, index, start)) return;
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
