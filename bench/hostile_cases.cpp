/*
 * Builds each hostile or crowded input under the work directory, times the tool on it, appends the
 * results to the caller's vector and deletes the input. Most cases go through measureCase, while
 * sharedTableCases calls runTool itself and keeps its runs in an Accumulator. Each builder returns
 * false when an input cannot be written or a case does not come out as expected. Each print
 * function turns the collected results into one table.
 */
#include "bench/hostile_cases.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "bench/pe_folders.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace bench {

bool hostileNameCases(const Options& o, std::vector<HostileResult>& results) {
  bool ok = true;
  const std::string path = o.work + "/hostile.exe";
  // Six cases in all: each string layout at 256, 512 and 1024 KiB, each overwriting the same
  // hostile.exe.
  for (bool shifted : {false, true}) {
    for (uint32_t kib : {256u, 512u, 1024u}) {
      if (!bench::writeSharedNameImporter(path, kib * 1024, shifted)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        // A write failure returns at once, and the results already collected stay in the vector.
        return false;
      }
      // Names read like "all the same start, 256 KiB".
      std::string name = std::string(shifted ? "each one byte further" : "all the same start") +
                         ", " + std::to_string(kib) + " KiB";
      HostileResult r{measureCase(o, {name, path, o.runs, false, false, {}}),
                      static_cast<double>(fs::file_size(path)) / kMiB};
      ok = ok && r.result.ok;
      results.push_back(r);
    }
  }
  fs::remove(path);
  return ok;
}

bool sharedTableCases(const Options& o, std::vector<SharedTableResult>& results) {
  struct Plan {
    const char* name;
    int descriptors;
    int modules;  // distinct names, each a DLL beside the EXE exporting nothing
    uint16_t ordinals;
  };
  bool ok = true;
  // In the first plan all 800 descriptors name x0.dll, since i % 1 is always 0; in the second,
  // x0.dll to x99.dll are each named once.
  for (const Plan& plan : {Plan{"800 descriptors, 1 DLL, 8,000 ordinals", 800, 1, 8000},
                           Plan{"100 descriptors, 100 DLLs, 65,535 ordinals", 100, 100, 65535}}) {
    const std::string dir = o.work + "/shared-table";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (int i = 0; i < plan.descriptors; ++i) names.push_back("x" + std::to_string(i % plan.modules) + ".dll");
    SharedTableResult r;
    r.name = plan.name;
    bool written = pe_builder::writeFile(dir + "/app.exe", pe_builder::sharedTableImage(names, plan.ordinals));
    r.inputBytes = static_cast<double>(fs::file_size(dir + "/app.exe"));
    // One DLL per distinct name, each built from an empty module image; their sizes are added to
    // the EXE's as input.
    for (int i = 0; written && i < plan.modules; ++i) {
      const std::string dll = dir + "/x" + std::to_string(i) + ".dll";
      written = pe_builder::writeFile(dll, pe_builder::buildPe(pe_builder::moduleImage({})));
      r.inputBytes += static_cast<double>(fs::file_size(dll));
    }
    if (!written) {
      std::fprintf(stderr, "cannot write %s\n", dir.c_str());
      return false;
    }
    const std::string log = o.work + "/run.log";
    const std::string json = o.work + "/run.json";
    for (int i = 0; i < o.runs; ++i) {
      RunResult run = runTool(o, dir + "/app.exe", log, {"--exports", "--json", json});
      // Only the last run's status is kept and checked: the case passes when it is 1.
      r.status = run.status;
      r.tool.add(run);
    }
    // Output size is read after the last run, from the report and the JSON document it left.
    r.outputBytes = static_cast<double>(fs::file_size(log) + fs::file_size(json));
    ok = ok && r.status == 1;
    results.push_back(r);
    fs::remove_all(dir);
    fs::remove(json);
  }
  return ok;
}

void printSharedTableTable(const std::vector<SharedTableResult>& shared) {
  std::printf("\nHostile EXE: import descriptors sharing one lookup table, --exports --json\n"
              "(in: the EXE and its DLLs; out: the report and the JSON document)\n");
  std::printf("%-44s %7s %9s | %9s %9s | %7s\n", "case", "in KiB", "out/in", "tool ms", "tool cpu", "MiB");
  for (const SharedTableResult& r : shared) {
    const Figures f = r.tool.figures();
    std::printf("%-44s %7.0f %9.2f | %9.1f %9.1f | %7.1f\n", r.name.c_str(), r.inputBytes / 1024,
                r.outputBytes / r.inputBytes, f.wallMs, f.cpuMs, f.peakMiB);
  }
}

// One DLL under 256 names, all but one of them symbolic links.
bool aliasCase(const Options& o, std::vector<CaseResult>& results) {
  const std::string dir = o.work + "/aliases";
  // 255 aliases plus the DLL itself make the 256 names.
  if (!bench::makeAliasFolder(dir, 255)) {
    std::fprintf(stderr, "cannot write %s\n", dir.c_str());
    return false;
  }
  // The pause comes before measureCase, so no measured run includes it.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::string name = "app.exe + 1 DLL under 256 names";
  CaseResult c = measureCase(o, {name, dir + "/app.exe", o.runs, true, false, {}});
  results.push_back(c);
  fs::remove_all(dir);
  return c.ok;
}

// The crowded-folder cases: entries of the EXE directory, the missing names
// its EXE imports, and the folders of PATH with their entries.
constexpr int kCrowdedEntries = 20000, kMissingNames = 3000, kPathFolders = 100,
              kPathFolderEntries = 200;

// Missing names looked up in a crowded EXE directory and along a long PATH,
// with the folders' modification times in the past and then in the future.
bool crowdedFolderCases(const Options& o, std::vector<CaseResult>& results) {
  const std::string root = o.work + "/crowded";
  const std::string appDir = root + "/app";
  std::vector<std::string> folders = {appDir};
  std::string pathList;
  bool written = bench::makeCrowdedFolder(appDir, kCrowdedEntries, kMissingNames);
  for (int i = 0; written && i < kPathFolders; ++i) {
    // Folder names run p000 to p099: to_string(1000 + i) with its leading 1 dropped, e.g. i = 42
    // gives p042.
    folders.push_back(root + "/path/p" + std::to_string(1000 + i).substr(1));
    written = bench::makeFilledFolder(folders.back(), kPathFolderEntries);
    // PATH entries are joined by colons, with none before the first.
    pathList += (i == 0 ? "" : ":") + folders.back();
  }
  if (!written) {
    std::fprintf(stderr, "cannot write %s\n", root.c_str());
    return false;
  }
  const auto day = std::chrono::hours(24);
  bool ok = true;
  for (bool future : {false, true}) {
    // All 101 folders, the app directory and the PATH ones, are dated a day back first and then a
    // year ahead; a failed change marks the result as failed, but the case still runs.
    const auto when = fs::file_time_type::clock::now() + (future ? 365 * day : -day);
    for (const std::string& folder : folders) {
      std::error_code ec;
      fs::last_write_time(folder, when, ec);
      ok = ok && !ec;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string name = future ? "folders dated a year ahead" : "folders dated a day back";
    CaseResult c = measureCase(
        o, {name, appDir + "/app.exe", o.runs, false, false, {"PATH=" + pathList}});
    ok = ok && c.ok;
    results.push_back(c);
  }
  fs::remove_all(root);
  return ok;
}

void printHostileTable(const std::vector<HostileResult>& hostile) {
  std::printf("\nHostile EXE: every import descriptor names one string of letters longer than\n"
              "there are descriptors (tool only)\n");
  std::printf("%-36s %7s %7s | %9s %9s %9s | %7s\n", "descriptors name the string", "KiB", "lines",
              "tool ms", "ms/MiB", "tool cpu", "MiB");
  for (const HostileResult& h : hostile) {
    const CaseResult& c = h.result;
    // ms/MiB divides the wall time by the file size, so a cost in proportion to size shows the
    // same figure at every size.
    std::printf("%-36s %7.0f %7zu | %9.1f %9.1f %9.1f | %7.1f\n", c.name.c_str(), h.fileMiB * 1024,
                c.facts.lines, c.tool.wallMs, c.tool.wallMs / h.fileMiB, c.tool.cpuMs,
                c.tool.peakMiB);
  }
}

void printCrowdedTable(const std::vector<CaseResult>& crowded) {
  std::printf("\nAn EXE importing %d missing names beside %d empty files, PATH set to %d\n"
              "folders of %d empty files each (tool only)\n",
              kMissingNames, kCrowdedEntries - 1, kPathFolders, kPathFolderEntries);
  std::printf("%-36s %7s | %9s %9s | %7s\n", "case", "lines", "tool ms", "tool cpu", "MiB");
  for (const CaseResult& c : crowded) {
    std::printf("%-36s %7zu | %9.1f %9.1f | %7.1f\n", c.name.c_str(), c.facts.lines, c.tool.wallMs,
                c.tool.cpuMs, c.tool.peakMiB);
  }
}

}  // namespace bench
