// One benchmark case: the tool on a target, timed runs taken in turn with its
// floors and with the options it is compared against, and the table rows.
#pragma once

#include <string>
#include <vector>

#include "bench/child_runs.h"
#include "bench/report_facts.h"

namespace bench {

extern const char* const kWineModules;
constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
  bool profilesOnly = false;  // only the --profile cases
  bool wineOnly = false;      // only the cases on Wine's folder, for their tables
  std::string tool;
  std::string floor;
  std::string plainFloor;
  std::string preadFloor;
  std::string work;
  int runs = 5;
  bool quick = false;
  bool sharedTableOnly = false;  // only the hostile shared-table cases
};

// One case: the tool on `target`, `runs` timed runs, each followed by the
// chosen others.
struct BenchCase {
  std::string name;
  std::string target;
  int runs = 5;
  bool withFloor = true;     // the three floors
  bool withExports = false;  // the tool again, with --exports
  std::vector<std::string> environment;  // NAME=VALUE, for every run of the tool
  bool withApiSets = false;  // the tool again, with --api-sets
  bool withLoader = false;   // the tool again, with --loader
};

struct CaseResult {
  std::string name;
  ReportFacts facts;
  size_t missingExports = 0;  // the summary's, with --exports
  Figures tool;
  Figures exports;  // the tool with --exports
  Figures apiSets;  // the tool with --api-sets
  Figures loader;   // the tool with --loader
  Figures floor;  // the tool's library, every opening
  Figures plain;  // plain system calls, every opening
  Figures limit;  // plain system calls, each distinct file once
  Figures preadLimit;  // plain preads of what the report shows, each distinct file once
  bool ok = true;
};

// `options` go before TARGET; `environment` holds NAME=VALUE settings.
RunResult runTool(const Options& o, const std::string& target, const std::string& log,
                  const std::vector<std::string>& options = {},
                  const std::vector<std::string>& environment = {});

CaseResult measureCase(const Options& o, const BenchCase& benchCase);

double ratio(double tool, double floor);
const char* verdict(bool met);
void printHeader();
void printRow(const CaseResult& c);

}  // namespace bench
