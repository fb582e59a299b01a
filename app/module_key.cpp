#include "app/module_key.h"

ModuleKey moduleKey(const std::wstring& fullPath) {
  ModuleKey key = fullPath;
  for (wchar_t& c : key) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + (L'a' - L'A'));
  }
  return key;
}
