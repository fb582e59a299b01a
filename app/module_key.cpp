#include "app/module_key.h"

#include <cstdint>

#include "pe/ascii_fold.h"

std::string packPath(const std::wstring& path) {
  std::string packed;
  packed.reserve(path.size());
  for (wchar_t c : path) {
    const auto unit = static_cast<uint32_t>(c);
    if (unit < 0x80) {
      packed += static_cast<char>(unit);
    } else if (unit < 0x800) {
      packed += static_cast<char>(0xC0 | (unit >> 6));
      packed += static_cast<char>(0x80 | (unit & 0x3F));
    } else if (unit < 0x10000) {
      packed += static_cast<char>(0xE0 | (unit >> 12));
      packed += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      packed += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      // Paths hold code points up to U+10FFFF: four bytes carry 21 bits.
      packed += static_cast<char>(0xF0 | ((unit >> 18) & 0x07));
      packed += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
      packed += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      packed += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return packed;
}

std::wstring unpackPath(const std::string& packed) {
  std::wstring path;
  path.reserve(packed.size());
  for (size_t i = 0; i < packed.size();) {
    const auto lead = static_cast<unsigned char>(packed[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    uint32_t unit = length == 1 ? lead : length == 2 ? (lead & 0x1Fu) : length == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
    for (size_t k = 1; k < length && i + k < packed.size(); ++k)
      unit = (unit << 6) | (static_cast<unsigned char>(packed[i + k]) & 0x3Fu);
    path += static_cast<wchar_t>(unit);
    i += length;
  }
  return path;
}

ModuleKey moduleKey(const std::wstring& fullPath) { return packPath(pe::asciiLower(fullPath)); }
