// The file a fuzz input is written to, so that the readers meet it as they
// meet any module: by path, opened and mapped. One per process, in /dev/shm
// when there is one so that writing it costs no disk; removed when the run
// ends (a crash leaves it behind, beside libFuzzer's own copy of the input).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

struct ScratchFile {
  ScratchFile(const uint8_t* data, size_t size) {
    int fd = open(native().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    while (size > 0) {
      ssize_t put = write(fd, data, size);
      if (put <= 0) std::abort();
      data += put;
      size -= static_cast<size_t>(put);
    }
    close(fd);
  }
  ~ScratchFile() { unlink(native().c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  static const std::filesystem::path& native() {
    static const std::filesystem::path file =
        (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                   : std::filesystem::temp_directory_path()) /
        ("tavrenik-fuzz-" + std::to_string(getpid()) + ".dll");
    return file;
  }
  const std::wstring path = native().wstring();
};

}  // namespace fuzz
