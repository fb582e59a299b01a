/*
 * Sets and restores PATH through the wide-character Windows environment calls.
 */
#include <windows.h>

#include <vector>

#include "tests/locate/search_environment.h"

ScopedSearchPath::ScopedSearchPath(const std::wstring& dir) {
  DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (needed > 0) {
    std::vector<wchar_t> old(needed);
    DWORD n = GetEnvironmentVariableW(L"PATH", old.data(), needed);
    // A value that fits returns fewer characters than the size asked for; otherwise nothing is
    // saved.
    if (n < needed) saved = std::wstring(old.data(), n);
  }
  SetEnvironmentVariableW(L"PATH", dir.c_str());
}

ScopedSearchPath::~ScopedSearchPath() {
  SetEnvironmentVariableW(L"PATH", saved ? saved->c_str() : nullptr);
}
