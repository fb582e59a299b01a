/*
 * Gives each test call its own numbered subdirectory under one randomly named root in the system
 * temp directory, which is removed with its contents at exit; also writes and reads whole files in
 * binary mode.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

fs::path makeTestDir() {
  // Never destroyed, so that the clean-up at exit can still name it.
  static const fs::path* root = [] {
    std::random_device seed;
    auto* path = new fs::path(fs::temp_directory_path() / ("tavrenik-test-" + std::to_string(seed())));
    fs::create_directories(*path);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(*root, ignored);
    });
    return path;
  }();
  static int counter = 0;
  // Calls get t1, t2 and so on in turn.
  fs::path dir = *root / ("t" + std::to_string(++counter));
  fs::create_directories(dir);
  return dir;
}

void writeTestFile(const fs::path& path, const std::string& content) {
  // Binary mode stores the bytes unchanged.
  std::ofstream(path, std::ios::binary) << content;
}

std::string readTestFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
