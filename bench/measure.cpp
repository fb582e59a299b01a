/*
 * Runs the tool under test as a child process on one case and turns the runs into table rows.
 * runTool builds each command line and clears the log. measureCase first checks the report of one
 * untimed run, and of each chosen option, then writes the plan files the floors read, then takes
 * the timed runs in turn. printHeader and printRow lay out matching columns, and ratio and verdict
 * feed them. A case that fails a check returns with ok false and no figures.
 */
#include "bench/measure.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace bench {

const char* const kWineModules = TAVRENIK_WINE_DLL_DIR;

RunResult runTool(const Options& o, const std::string& target, const std::string& log,
                  const std::vector<std::string>& options,
                  const std::vector<std::string>& environment) {
  // The log is removed first, so a report read after this call can only have been written by this
  // run.
  fs::remove(log);
  std::vector<std::string> args = {o.tool};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(target);
  args.push_back(log);
  return runChild(args, environment);
}

// One untimed run for the report and the plan (and one with --exports), then
// `runs` timed runs of the tool and of the others, taken in turn so all meet
// the same machine load.
CaseResult measureCase(const Options& o, const BenchCase& benchCase) {
  CaseResult result;
  result.name = benchCase.name;
  const std::string& target = benchCase.target;
  const std::vector<std::string>& environment = benchCase.environment;
  const std::vector<std::string> exportsOption = {"--exports"};
  std::string log = o.work + "/run.log";
  RunResult first = runTool(o, target, log, {}, environment);
  result.facts = readReport(readFile(log));
  // Status 0 or 1 counts as a normal end; a status above 1, or a report with no scanned module,
  // drops the case before any timing.
  if (first.status > 1 || result.facts.modules == 0) {
    std::fprintf(stderr, "%s: the tool ended with status %d\n", benchCase.name.c_str(), first.status);
    result.ok = false;
    return result;
  }
  if (benchCase.withExports) {
    RunResult checked = runTool(o, target, log, exportsOption, environment);
    ReportFacts facts = readReport(readFile(log));
    result.missingExports = facts.missingExports;
    // The option must not change which modules are scanned, so the module count has to match the
    // plain run's.
    if (checked.status > 1 || facts.modules != result.facts.modules) {
      std::fprintf(stderr, "%s: with --exports the tool ended with status %d\n", benchCase.name.c_str(),
                   checked.status);
      result.ok = false;
      return result;
    }
  }
  const std::vector<std::string> apiSetsOption = {"--api-sets"};
  if (benchCase.withApiSets) {
    RunResult resolved = runTool(o, target, log, apiSetsOption, environment);
    if (resolved.status > 1 || readReport(readFile(log)).modules != result.facts.modules) {
      std::fprintf(stderr, "%s: with --api-sets the tool ended with status %d\n", benchCase.name.c_str(),
                   resolved.status);
      result.ok = false;
      return result;
    }
  }
  const std::vector<std::string> loaderOption = {"--loader"};
  if (benchCase.withLoader) {
    RunResult located = runTool(o, target, log, loaderOption, environment);
    if (located.status > 1 || readReport(readFile(log)).modules != result.facts.modules) {
      std::fprintf(stderr, "%s: with --loader the tool ended with status %d\n", benchCase.name.c_str(),
                   located.status);
      result.ok = false;
      return result;
    }
  }
  const bool withFloor = benchCase.withFloor;
  std::string plan = o.work + "/plan.txt";
  std::string realPlan = o.work + "/real-plan.txt";
  // plan.txt keeps the paths as the report wrote them, for the tool's library; real-plan.txt gives
  // each path the spelling found on disk, for the plain and pread floors.
  if (withFloor) {
    std::ofstream(plan, std::ios::binary) << result.facts.plan;
    std::ofstream(realPlan, std::ios::binary) << onDiskPlan(result.facts.plan);
  }

  Accumulator tool, exports, apiSets, loader, floor, plain, limit, preadLimit;
  // A floor ending above status 1 marks the case not ok, but its time is still added and the runs
  // go on.
  auto runFloor = [&](Accumulator& into, const std::vector<std::string>& args) {
    RunResult f = runChild(args);
    if (f.status > 1) result.ok = false;
    into.add(f);
  };
  for (int i = 0; i < benchCase.runs; ++i) {
    tool.add(runTool(o, target, log, {}, environment));
    if (benchCase.withExports) exports.add(runTool(o, target, log, exportsOption, environment));
    if (benchCase.withApiSets) apiSets.add(runTool(o, target, log, apiSetsOption, environment));
    if (benchCase.withLoader) loader.add(runTool(o, target, log, loaderOption, environment));
    if (withFloor) {
      runFloor(floor, {o.floor, plan});
      runFloor(plain, {o.plainFloor, "every", realPlan});
      runFloor(limit, {o.plainFloor, "distinct", realPlan});
      runFloor(preadLimit, {o.preadFloor, realPlan});
    }
  }
  // Figures of options not chosen stay at CaseResult's defaults.
  result.tool = tool.figures();
  if (benchCase.withExports) result.exports = exports.figures();
  if (benchCase.withApiSets) result.apiSets = apiSets.figures();
  if (benchCase.withLoader) result.loader = loader.figures();
  if (withFloor) {
    result.floor = floor.figures();
    result.plain = plain.figures();
    result.limit = limit.figures();
    result.preadLimit = preadLimit.figures();
  }
  return result;
}

// A zero or negative floor gives 0 rather than a division; 30 ms against 12 ms gives 2.50.
double ratio(double tool, double floor) { return floor > 0 ? tool / floor : 0; }

void printHeader() {
  std::printf("%-36s %7s %7s %7s | %9s %9s %9s %9s %9s | %6s %6s %6s %6s | %9s | %7s\n", "case",
              "modules", "found", "lines", "tool ms", "lib ms", "floor ms", "limit ms", "pread ms", "/lib",
              "/floor", "/limit", "/pread", "tool cpu", "MiB");
}

void printRow(const CaseResult& c) {
  const double t = c.tool.wallMs;
  // Column order follows printHeader: "lib ms" is the floor run, "floor ms" the plain every-line
  // run, and each ratio divides the tool's wall time by that column.
  std::printf("%-36s %7zu %7zu %7zu | %9.1f %9.1f %9.1f %9.1f %9.1f | %6.2f %6.2f %6.2f %6.2f | %9.1f | %7.1f\n",
              c.name.c_str(), c.facts.modules, c.facts.found, c.facts.lines, t, c.floor.wallMs,
              c.plain.wallMs, c.limit.wallMs, c.preadLimit.wallMs, ratio(t, c.floor.wallMs),
              ratio(t, c.plain.wallMs), ratio(t, c.limit.wallMs), ratio(t, c.preadLimit.wallMs), c.tool.cpuMs,
              c.tool.peakMiB);
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace bench
