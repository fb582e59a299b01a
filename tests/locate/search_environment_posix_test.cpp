/*
 * Sets PATH to one directory in UTF-8, keeping any earlier value as wide text to put back, or
 * unsetting PATH when none existed.
 */
#include <cstdlib>

#include "platform/posix_text.h"
#include "tests/locate/search_environment.h"

ScopedSearchPath::ScopedSearchPath(const std::wstring& dir) {
  if (const char* old = std::getenv("PATH")) saved = platform::utf8ToWideText(old);
  setenv("PATH", platform::wideToUtf8(dir).c_str(), 1);
}

ScopedSearchPath::~ScopedSearchPath() {
  if (saved) {
    setenv("PATH", platform::wideToUtf8(*saved).c_str(), 1);
  } else {
    unsetenv("PATH");
  }
}
