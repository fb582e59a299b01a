// A fresh directory under the system's temporary directory, removed with
// everything in it when the test ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"

struct TempDir {
  TempDir() {
    std::random_device random;
    std::filesystem::path root = std::filesystem::temp_directory_path();
    do {
      path = root / ("tavrenik-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `bytes` to `name` inside the directory; returns the file's path.
  std::wstring write(const std::wstring& name, const std::vector<uint8_t>& bytes) const {
    std::filesystem::path file = path / name;
    pe::writeFile(file, bytes);
    return file.wstring();
  }
  std::wstring write(const std::wstring& name, const std::string& text) const {
    return write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }

  std::filesystem::path path;
};
