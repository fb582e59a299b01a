// Test helpers that set what the default file search reads, restoring it
// when they go out of scope.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// PATH holding exactly one directory.
struct ScopedSearchPath {
  explicit ScopedSearchPath(const std::wstring& dir);
  ~ScopedSearchPath();
  ScopedSearchPath(const ScopedSearchPath&) = delete;
  ScopedSearchPath& operator=(const ScopedSearchPath&) = delete;
  std::optional<std::wstring> saved;
};

struct ScopedCurrentDirectory {
  explicit ScopedCurrentDirectory(const std::wstring& dir)
      : saved(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDirectory() { std::filesystem::current_path(saved); }
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;
  std::filesystem::path saved;
};
