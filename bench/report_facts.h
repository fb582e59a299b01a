// What a report says, read back by the benchmark: its size, and the plan of
// file work its floors replay.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// What one report says: its size, and the plan the floor replays.
struct ReportFacts {
  size_t lines = 0;
  size_t modules = 0;  // the summary's scannedModules
  size_t missingExports = 0;  // the summary's, with --exports
  size_t found = 0;
  std::string plan;
};

ReportFacts readReport(const std::string& report);

// The plan with the report's paths as the file system spells them: the Linux
// build finds names case-insensitively, plain system calls do not.
std::string onDiskPlan(const std::string& plan);

}  // namespace bench
