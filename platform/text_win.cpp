/*
 * Converts UTF-8 to wide text with the system's converter, reading the string as a C string so
 * that the text stops at its first NUL.
 */
#include <windows.h>

#include "platform/text.h"

namespace platform {

std::wstring utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int count = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (count <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(count), L'\0');
  const int written = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), count);
  wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
  // Length -1 makes the count include the NUL, which is dropped here.
  if (!wide.empty() && wide.back() == L'\0') wide.pop_back();
  return wide;
}

}  // namespace platform
