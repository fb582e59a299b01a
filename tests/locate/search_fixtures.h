// Paths of the module-search fixtures (tests/fixtures/search.cmake and
// system32.cmake) as the test program sees them.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "locate/paths.h"
#include "platform/file_system.h"

inline std::wstring searchFixture(std::initializer_list<const wchar_t*> parts) {
  std::wstring path = joinPath(TAVRENIK_FIXTURE_DIR, L"search");
  for (const wchar_t* part : parts) path = joinPath(path, part);
  return path;
}

inline std::wstring systemDirectory() {
  wchar_t buffer[platform::kPathBufferLength] = {};
  platform::getSystemDirectory(buffer, platform::kPathBufferLength);
  return buffer;
}

// The directory whose files have full paths of 259 and 260 characters, or
// the empty string when the build folder was too deep to make it.
inline std::wstring longDirectory() {
  std::ifstream in(std::filesystem::path(searchFixture({L"long_dir.txt"})));
  std::string relative((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (relative.empty()) return std::wstring();
  std::wstring dir = searchFixture({});
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string piece = relative.substr(start, end - start);
    dir = joinPath(dir, std::wstring(piece.begin(), piece.end()));
    start = end + 1;
  }
  return dir;
}

// A-Z folded, for comparing paths that the platform may spell in another case.
inline std::wstring folded(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + (L'a' - L'A'));
  }
  return text;
}
