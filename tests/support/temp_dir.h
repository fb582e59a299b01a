// Scratch directories and files for tests that touch the file system.
#pragma once

#include <filesystem>
#include <string>

// A fresh empty directory, removed with everything in it when the test
// program ends.
std::filesystem::path makeTestDir();

void writeTestFile(const std::filesystem::path& path, const std::string& content);
std::string readTestFile(const std::filesystem::path& path);
