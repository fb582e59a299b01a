// --profile against --clean --system-dir on Wine's folder.
#pragma once

#include <string>
#include <vector>

#include "bench/measure.h"

namespace bench {

// name is the target, with ", --exports" added when both runs took that option; folder holds the
// --clean --system-dir runs, profile the --profile runs.
struct ProfileResult {
  std::string name;
  Figures folder, profile;
};

bool profileCases(const Options& o, std::vector<ProfileResult>& results, double& profileMiB);
void printProfileTable(const std::vector<ProfileResult>& results, double profileMiB);
void printProfileVerdicts(const std::vector<ProfileResult>& results, double profileMiB);

}  // namespace bench
