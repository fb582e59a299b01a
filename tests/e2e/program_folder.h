// Program folders written by the end-to-end tests, and runs of the tool on
// them. Expected reports name the folder {D} and the system directory {S}
// (see expandReport).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kX64 = 0x8664;
constexpr uint16_t kX86 = 0x014C;

// True when the file name of `path` is, in any letter case, that of one of
// Wine's own modules, which Wine maps in place of a program's file.
bool namedLikeAWineModule(const std::string& path);

// An image built to import `imports`, then `delayImports` by delayed
// loading, under a name no Wine module has.
void writeImage(const std::string& path, std::vector<std::string> imports,
                std::vector<std::string> delayImports = {}, uint16_t machine = kX64,
                bool dll = true);

// dir/app.exe, importing the names given.
void writeTarget(const std::string& dir, std::vector<std::string> imports,
                 std::vector<std::string> delayImports = {}, uint16_t machine = kX64);

struct WalkRun {
  int status;
  std::string report;  // timestamps masked
};

// Runs the tool on dir/target, in `cwd` (default: dir), with its log beside
// the folder, and `options` before the target.
WalkRun runOn(const std::string& dir, const std::string& target = "app.exe", std::string cwd = "",
              const std::vector<std::string>& options = {});

// The banner, target and directory lines of a run on {D}/target.
std::string header(const std::string& target = "app.exe");

// A fresh folder for one test's program, inside its own parent so that its
// log can sit beside it.
std::string makeProgramDir(const std::string& name = "prog");
