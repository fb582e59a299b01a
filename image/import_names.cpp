#include "image/import_names.h"

#include "platform/text.h"

bool isApiSetName(const std::string& foldedName) {
  return foldedName.starts_with("api-ms-win-") || foldedName.starts_with("ext-ms-win-");
}

bool mayNameApiSet(const std::string& foldedName) {
  return foldedName.starts_with("api-") || foldedName.starts_with("ext-");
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
