// The benchmark's hostile and crowded cases: import names built to cost
// memory, descriptors sharing one lookup table, one DLL under many names, and
// missing names looked up in crowded folders.
#pragma once

#include <string>
#include <vector>

#include "bench/measure.h"

namespace bench {

// An EXE whose import descriptors all name one long string, at each size.
struct HostileResult {
  CaseResult result;
  double fileMiB = 0;
};

// Import descriptors sharing one lookup table, with --exports and --json:
// what a run yields must stay in proportion to what it reads.
struct SharedTableResult {
  std::string name;
  double inputBytes = 0;   // the EXE and the DLLs it names
  double outputBytes = 0;  // the report and the JSON document
  Accumulator tool;
  int status = -1;
};

bool hostileNameCases(const Options& o, std::vector<HostileResult>& results);
bool sharedTableCases(const Options& o, std::vector<SharedTableResult>& results);
bool aliasCase(const Options& o, std::vector<CaseResult>& results);
bool crowdedFolderCases(const Options& o, std::vector<CaseResult>& results);

void printHostileTable(const std::vector<HostileResult>& hostile);
void printSharedTableTable(const std::vector<SharedTableResult>& shared);
void printCrowdedTable(const std::vector<CaseResult>& crowded);

}  // namespace bench
