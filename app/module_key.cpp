/*
 * Packs each wide code unit as a UTF-8 code point and unpacks it back, one unit per step; a module
 * key folds A-Z before packing, so paths differing only in that case share a key.
 */
#include "app/module_key.h"

#include "pe/ascii_fold.h"
#include "platform/text.h"

std::string packPath(const std::wstring& path) {
  std::string packed;
  packed.reserve(path.size());
  for (wchar_t c : path) platform::appendCodePoint(packed, static_cast<uint32_t>(c));
  return packed;
}

std::wstring unpackPath(const std::string& packed) {
  std::wstring path;
  path.reserve(packed.size());
  for (size_t i = 0; i < packed.size();) path += static_cast<wchar_t>(platform::nextCodePoint(packed, i));
  return path;
}

ModuleKey moduleKey(const std::wstring& fullPath) { return packPath(pe::asciiLower(fullPath)); }
