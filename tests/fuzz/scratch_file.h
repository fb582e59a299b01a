// The file each fuzz input is written to, so that the readers meet it as they
// meet any module: by path, opened and mapped. One per process, in /dev/shm
// when there is one so that writing it costs no disk, removed at exit (a
// crash leaves it behind, next to the crash's own input file).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline const std::filesystem::path& scratchDir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path root = std::filesystem::is_directory("/dev/shm")
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::filesystem::path made = root / ("tavrenik-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(made);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratchDir(), ignored);
    });
    return made;
  }();
  return dir;
}

// Replaces the scratch file's content with `data`; returns its path.
inline const std::wstring& writeScratchFile(const uint8_t* data, size_t size) {
  static const std::filesystem::path file = scratchDir() / "input.dll";
  static const std::wstring wide = file.wstring();
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  while (size > 0) {
    ssize_t put = write(fd, data, size);
    if (put <= 0) std::abort();
    data += put;
    size -= static_cast<size_t>(put);
  }
  close(fd);
  return wide;
}

}  // namespace fuzz
