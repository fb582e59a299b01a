// The benchmark: runs the tool and its floors as child processes on large
// real folders and on synthetic ones, and prints median wall and CPU times,
// peak memory and the tool's ratio to each floor. The floors replay the file
// work a report implies: with the tool's own library (bench/floor.cpp), with
// plain system calls for every opening (bench/plain_floor.cpp, "every"), and
// each distinct file once ("distinct", the limit), and with plain preads of
// what a report shows, each distinct file once, in a static process (the
// pread limit, bench/pread_floor.cpp). It also times the tool
// with --exports against the same runs without it, and the tool alone on
// hostile input: import names built to cost memory, and missing names looked
// up in a crowded folder dated ahead. Figures only: it fails nothing on speed.
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/pe_folders.h"
#include "pe/api_set_schema.h"
#include "pe/records.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace {

const char* const kWineModules = TAVRENIK_WINE_DLL_DIR;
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

struct RunResult {
  int status = -1;
  double wallMs = 0;
  double cpuMs = 0;   // user + system
  long maxRssKiB = 0;
};

// Runs `args` with its output discarded and measures it from fork to reap.
// `environment` holds NAME=VALUE settings that differ from this program's.
RunResult spawnAndWait(const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  RunResult result;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    for (const std::string& setting : environment) {
      size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return result;
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  auto end = std::chrono::steady_clock::now();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  result.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  result.maxRssKiB = usage.ru_maxrss;
  return result;
}

// A child's max RSS counts the memory its parent had when it forked, since
// Linux carries the peak across exec. So the children are started by a
// helper forked at the start, while this program is still small, and asked
// through pipes: a request is the arguments, then the environment settings,
// each list a count and its strings, each length-prefixed; the answer is the
// RunResult.
struct Spawner {
  int requests = -1;
  int answers = -1;
};
Spawner spawner;

bool readAll(int fd, void* out, size_t count) {
  auto* p = static_cast<char*>(out);
  while (count > 0) {
    ssize_t got = read(fd, p, count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const void* data, size_t count) {
  const auto* p = static_cast<const char*>(data);
  while (count > 0) {
    ssize_t put = write(fd, p, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

bool readStrings(int fd, std::vector<std::string>& strings) {
  uint32_t count = 0;
  if (!readAll(fd, &count, sizeof count)) return false;
  strings.assign(count, std::string());
  for (std::string& s : strings) {
    uint32_t length = 0;
    if (!readAll(fd, &length, sizeof length)) return false;
    s.resize(length);
    if (!readAll(fd, s.data(), length)) return false;
  }
  return true;
}

bool writeStrings(int fd, const std::vector<std::string>& strings) {
  auto count = static_cast<uint32_t>(strings.size());
  bool sent = writeAll(fd, &count, sizeof count);
  for (const std::string& s : strings) {
    auto length = static_cast<uint32_t>(s.size());
    sent = sent && writeAll(fd, &length, sizeof length) && writeAll(fd, s.data(), s.size());
  }
  return sent;
}

[[noreturn]] void serveSpawns(int requests, int answers) {
  for (;;) {
    std::vector<std::string> args, environment;
    if (!readStrings(requests, args)) _exit(0);
    if (!readStrings(requests, environment)) _exit(1);
    RunResult r = spawnAndWait(args, environment);
    if (!writeAll(answers, &r, sizeof r)) _exit(1);
  }
}

bool startSpawner() {
  int toHelper[2], fromHelper[2];
  if (pipe(toHelper) != 0 || pipe(fromHelper) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(toHelper[1]);
    close(fromHelper[0]);
    serveSpawns(toHelper[0], fromHelper[1]);
  }
  close(toHelper[0]);
  close(fromHelper[1]);
  spawner = {toHelper[1], fromHelper[0]};
  return true;
}

RunResult runChild(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment = {}) {
  RunResult r;
  bool sent = writeStrings(spawner.requests, args) && writeStrings(spawner.requests, environment);
  if (!sent || !readAll(spawner.answers, &r, sizeof r)) r.status = -1;
  return r;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> reportLines(const std::string& report) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find("\r\n", start);
    if (end == std::string::npos) end = report.size();
    lines.push_back(report.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// What one report says: its size, and the plan the floor replays.
struct ReportFacts {
  size_t lines = 0;
  size_t modules = 0;  // the summary's scannedModules
  size_t missingExports = 0;  // the summary's, with --exports
  size_t found = 0;
  std::string plan;
};

std::string cutAtLast(const std::string& text, const std::string& marker) {
  size_t at = text.rfind(marker);
  return at == std::string::npos ? text : text.substr(0, at);
}

ReportFacts readReport(const std::string& report) {
  ReportFacts facts;
  for (const std::string& line : reportLines(report)) {
    ++facts.lines;
    if (line.starts_with("[MOD] ")) {
      facts.plan += "M " + cutAtLast(line.substr(6), " (Machine ") + "\n";
    } else if (line.starts_with("[ERR] cannot map: ")) {
      facts.plan += "M " + cutAtLast(line.substr(18), " gle=") + "\n";
    } else if (line.starts_with("  [FOUND] ")) {
      size_t arrow = line.find(" -> ");
      std::string path = cutAtLast(line.substr(arrow + 4), " (Machine ");
      if (path.ends_with(")")) path = cutAtLast(path, " (ver ");
      facts.plan += "F " + path + "\n";
      ++facts.found;
    } else if (line.starts_with("Summary: ")) {
      size_t at = line.find("scannedModules=");
      if (at != std::string::npos) facts.modules = std::stoul(line.substr(at + 15));
      at = line.find("missingExports=");
      if (at != std::string::npos) facts.missingExports = std::stoul(line.substr(at + 15));
    }
  }
  return facts;
}

// `options` go before TARGET; `environment` holds NAME=VALUE settings.
RunResult runTool(const Options& o, const std::string& target, const std::string& log,
                  const std::vector<std::string>& options = {},
                  const std::vector<std::string>& environment = {}) {
  fs::remove(log);
  std::vector<std::string> args = {o.tool};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(target);
  args.push_back(log);
  return runChild(args, environment);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

struct Figures {
  double wallMs = 0;
  double cpuMs = 0;
  double wallSpreadMs = 0;  // slowest run less fastest
  double peakMiB = 0;  // the largest of the runs
};

struct Accumulator {
  std::vector<double> wall, cpu;
  long peakKiB = 0;
  void add(const RunResult& r) {
    wall.push_back(r.wallMs);
    cpu.push_back(r.cpuMs);
    peakKiB = std::max(peakKiB, r.maxRssKiB);
  }
  Figures figures() const {
    auto [low, high] = std::minmax_element(wall.begin(), wall.end());
    double spread = wall.empty() ? 0 : *high - *low;
    return {median(wall), median(cpu), spread, static_cast<double>(peakKiB) / 1024.0};
  }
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
};

struct CaseResult {
  std::string name;
  ReportFacts facts;
  size_t missingExports = 0;  // the summary's, with --exports
  Figures tool;
  Figures exports;  // the tool with --exports
  Figures apiSets;  // the tool with --api-sets
  Figures floor;  // the tool's library, every opening
  Figures plain;  // plain system calls, every opening
  Figures limit;  // plain system calls, each distinct file once
  Figures preadLimit;  // plain preads of what the report shows, each distinct file once
  bool ok = true;
};

// The report's paths as the file system spells them: the Linux build finds
// names case-insensitively, plain system calls do not.
class OnDiskNames {
 public:
  std::string resolve(const std::string& path) {
    if (fs::exists(path)) return path;
    fs::path p(path);
    std::string dir = p.parent_path().string();
    auto listed = listings_.find(dir);
    if (listed == listings_.end()) {
      std::unordered_map<std::string, std::string> names;
      std::error_code ec;
      for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        names.emplace(folded(name), name);
      }
      listed = listings_.emplace(dir, std::move(names)).first;
    }
    auto name = listed->second.find(folded(p.filename().string()));
    return name == listed->second.end() ? path : dir + "/" + name->second;
  }

 private:
  static std::string folded(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> listings_;
};

std::string onDiskPlan(const std::string& plan) {
  OnDiskNames names;
  std::string out;
  std::istringstream in(plan);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= 3) out += line.substr(0, 2) + names.resolve(line.substr(2)) + "\n";
  }
  return out;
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
  if (first.status > 1 || result.facts.modules == 0) {
    std::fprintf(stderr, "%s: the tool ended with status %d\n", benchCase.name.c_str(), first.status);
    result.ok = false;
    return result;
  }
  if (benchCase.withExports) {
    RunResult checked = runTool(o, target, log, exportsOption, environment);
    ReportFacts facts = readReport(readFile(log));
    result.missingExports = facts.missingExports;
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
  const bool withFloor = benchCase.withFloor;
  std::string plan = o.work + "/plan.txt";
  std::string realPlan = o.work + "/real-plan.txt";
  if (withFloor) {
    std::ofstream(plan, std::ios::binary) << result.facts.plan;
    std::ofstream(realPlan, std::ios::binary) << onDiskPlan(result.facts.plan);
  }

  Accumulator tool, exports, apiSets, floor, plain, limit, preadLimit;
  auto runFloor = [&](Accumulator& into, const std::vector<std::string>& args) {
    RunResult f = runChild(args);
    if (f.status > 1) result.ok = false;
    into.add(f);
  };
  for (int i = 0; i < benchCase.runs; ++i) {
    tool.add(runTool(o, target, log, {}, environment));
    if (benchCase.withExports) exports.add(runTool(o, target, log, exportsOption, environment));
    if (benchCase.withApiSets) apiSets.add(runTool(o, target, log, apiSetsOption, environment));
    if (withFloor) {
      runFloor(floor, {o.floor, plan});
      runFloor(plain, {o.plainFloor, "every", realPlan});
      runFloor(limit, {o.plainFloor, "distinct", realPlan});
      runFloor(preadLimit, {o.preadFloor, realPlan});
    }
  }
  result.tool = tool.figures();
  if (benchCase.withExports) result.exports = exports.figures();
  if (benchCase.withApiSets) result.apiSets = apiSets.figures();
  if (withFloor) {
    result.floor = floor.figures();
    result.plain = plain.figures();
    result.limit = limit.figures();
    result.preadLimit = preadLimit.figures();
  }
  return result;
}

double ratio(double tool, double floor) { return floor > 0 ? tool / floor : 0; }

void printHeader() {
  std::printf("%-36s %7s %7s %7s | %9s %9s %9s %9s %9s | %6s %6s %6s %6s | %9s | %7s\n", "case",
              "modules", "found", "lines", "tool ms", "lib ms", "floor ms", "limit ms", "pread ms", "/lib",
              "/floor", "/limit", "/pread", "tool cpu", "MiB");
}

void printRow(const CaseResult& c) {
  const double t = c.tool.wallMs;
  std::printf("%-36s %7zu %7zu %7zu | %9.1f %9.1f %9.1f %9.1f %9.1f | %6.2f %6.2f %6.2f %6.2f | %9.1f | %7.1f\n",
              c.name.c_str(), c.facts.modules, c.facts.found, c.facts.lines, t, c.floor.wallMs,
              c.plain.wallMs, c.limit.wallMs, c.preadLimit.wallMs, ratio(t, c.floor.wallMs),
              ratio(t, c.plain.wallMs), ratio(t, c.limit.wallMs), ratio(t, c.preadLimit.wallMs), c.tool.cpuMs,
              c.tool.peakMiB);
}

// Wine's modules linked into one folder, and two targets: the EXE among them
// that leads to the most modules, and one written beside them that imports
// every DLL of the folder.
// The contract names of a version 6 schema file, in its order.
std::vector<std::string> schemaContracts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint64_t offset = 0, length = 0;
  pe::ApiSetSchema schema;
  if (pe::findApiSetSection(file.data(), file.size(), offset, length) != pe::ReadStatus::Read || offset + length > file.size() ||
      !pe::readApiSetSchema({file.begin() + static_cast<std::ptrdiff_t>(offset),
                             file.begin() + static_cast<std::ptrdiff_t>(offset + length)},
                            schema) ||
      schema.version != 6)
    return {};
  std::vector<std::string> names;
  for (uint32_t i = 0; i < schema.count; ++i) {
    pe::ApiSetEntry6Record entry;
    if (!pe::readRecordAt(schema.bytes.data(), schema.bytes.size(), schema.entriesAt + uint64_t{sizeof entry} * i, entry))
      continue;
    const uint32_t at = entry.nameOffset, bytes = entry.nameLength;
    if (at > schema.bytes.size() || bytes > schema.bytes.size() - at) continue;
    std::string name;
    for (uint32_t k = 0; k + 1 < bytes; k += 2) name += static_cast<char>(schema.bytes[at + k]);
    names.push_back(name);
  }
  return names;
}

bool wineCase(const Options& o, std::vector<CaseResult>& results) {
  if (!fs::exists(std::string(kWineModules) + "/kernel32.dll")) {
    std::printf("(no Wine modules in %s: the real-folder case is left out)\n", kWineModules);
    return true;
  }
  std::string dir = o.work + "/wine";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> exes, dlls;
  size_t files = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(kWineModules)) {
    std::string name = e.path().filename().string();
    fs::create_symlink(e.path(), dir + "/" + name);
    ++files;
    if (name.ends_with(".exe")) exes.push_back(name);
    if (name.ends_with(".dll")) dlls.push_back(name);
  }
  std::sort(dlls.begin(), dlls.end());
  std::sort(exes.begin(), exes.end());
  std::string best;
  size_t bestModules = 0;
  for (const std::string& exe : exes) {
    std::string log = o.work + "/pick.log";
    runTool(o, dir + "/" + exe, log);
    size_t modules = readReport(readFile(log)).modules;
    if (modules > bestModules) best = exe, bestModules = modules;
  }
  std::printf("Real folder: %zu of Wine's x86-64 modules linked into %s; of its %zu EXEs,\n"
              "%s leads to the most modules (%zu) and is the target.\n\n",
              files, dir.c_str(), exes.size(), best.c_str(), bestModules);
  CaseResult c = measureCase(o, {"wine " + best, dir + "/" + best, o.runs, true, true, {}, true});
  results.push_back(c);
  const std::string all = "tavrenik-imports-all.exe";
  if (!bench::writeImporter(dir + "/" + all, dlls)) {
    std::fprintf(stderr, "cannot write %s\n", all.c_str());
    return false;
  }
  CaseResult importsAll = measureCase(
      o, {"wine, EXE importing its " + std::to_string(dlls.size()) + " DLLs", dir + "/" + all,
          o.runs, true, true, {}, true});
  results.push_back(importsAll);
  // The same EXE importing every contract of Wine's schema besides: each one
  // resolved through the schema with --api-sets, skipped without.
  std::vector<std::string> names = dlls;
  const std::vector<std::string> contracts = schemaContracts(std::string(kWineModules) + "/apisetschema.dll");
  for (const std::string& contract : contracts) names.push_back(contract + ".dll");
  const std::string withContracts = "tavrenik-imports-all-contracts.exe";
  if (!bench::writeImporter(dir + "/" + withContracts, names)) {
    std::fprintf(stderr, "cannot write %s\n", withContracts.c_str());
    return false;
  }
  CaseResult importsContracts = measureCase(
      o, {"wine, the same and its " + std::to_string(contracts.size()) + " contracts", dir + "/" + withContracts,
          o.runs, true, false, {}, true});
  results.push_back(importsContracts);
  return c.ok && importsAll.ok && importsContracts.ok;
}

// An EXE whose import descriptors all name one long string, at each size.
struct HostileResult {
  CaseResult result;
  double fileMiB = 0;
};

bool hostileNameCases(const Options& o, std::vector<HostileResult>& results) {
  bool ok = true;
  const std::string path = o.work + "/hostile.exe";
  for (bool shifted : {false, true}) {
    for (uint32_t kib : {256u, 512u, 1024u}) {
      if (!bench::writeSharedNameImporter(path, kib * 1024, shifted)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
      }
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

// Import descriptors sharing one lookup table, with --exports and --json:
// what a run yields must stay in proportion to what it reads.
struct SharedTableResult {
  std::string name;
  double inputBytes = 0;   // the EXE and the DLLs it names
  double outputBytes = 0;  // the report and the JSON document
  Accumulator tool;
  int status = -1;
};

bool sharedTableCases(const Options& o, std::vector<SharedTableResult>& results) {
  struct Plan {
    const char* name;
    int descriptors;
    int modules;  // distinct names, each a DLL beside the EXE exporting nothing
    uint16_t ordinals;
  };
  bool ok = true;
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
      r.status = run.status;
      r.tool.add(run);
    }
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
  if (!bench::makeAliasFolder(dir, 255)) {
    std::fprintf(stderr, "cannot write %s\n", dir.c_str());
    return false;
  }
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
    folders.push_back(root + "/path/p" + std::to_string(1000 + i).substr(1));
    written = bench::makeFilledFolder(folders.back(), kPathFolderEntries);
    pathList += (i == 0 ? "" : ":") + folders.back();
  }
  if (!written) {
    std::fprintf(stderr, "cannot write %s\n", root.c_str());
    return false;
  }
  const auto day = std::chrono::hours(24);
  bool ok = true;
  for (bool future : {false, true}) {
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

void printExportsTable(const std::vector<const CaseResult*>& cases) {
  std::printf("\n--exports: the same runs with --exports, taken in turn with those without\n"
              "(missExp: the summary's missingExports)\n");
  std::printf("%-36s %7s %9s | %9s %9s %6s | %9s %9s\n", "case", "modules", "missExp", "plain ms",
              "exp ms", "ratio", "plain MiB", "exp MiB");
  for (const CaseResult* c : cases) {
    std::printf("%-36s %7zu %9zu | %9.1f %9.1f %6.2f | %9.1f %9.1f\n", c->name.c_str(),
                c->facts.modules, c->missingExports, c->tool.wallMs, c->exports.wallMs,
                ratio(c->exports.wallMs, c->tool.wallMs), c->tool.peakMiB, c->exports.peakMiB);
  }
}

void printApiSetsTable(const std::vector<const CaseResult*>& cases) {
  std::printf("\n--api-sets: the same runs with --api-sets (the folder's own schema), taken in turn\n"
              "with those without\n");
  std::printf("%-36s %7s %7s | %9s %9s %6s | %9s %9s\n", "case", "modules", "lines", "plain ms", "sets ms",
              "ratio", "plain MiB", "sets MiB");
  for (const CaseResult* c : cases) {
    std::printf("%-36s %7zu %7zu | %9.1f %9.1f %6.2f | %9.1f %9.1f\n", c->name.c_str(), c->facts.modules,
                c->facts.lines, c->tool.wallMs, c->apiSets.wallMs, ratio(c->apiSets.wallMs, c->tool.wallMs),
                c->tool.peakMiB, c->apiSets.peakMiB);
  }
}

void printHostileTable(const std::vector<HostileResult>& hostile) {
  std::printf("\nHostile EXE: every import descriptor names one string of letters longer than\n"
              "there are descriptors (tool only)\n");
  std::printf("%-36s %7s %7s | %9s %9s %9s | %7s\n", "descriptors name the string", "KiB", "lines",
              "tool ms", "ms/MiB", "tool cpu", "MiB");
  for (const HostileResult& h : hostile) {
    const CaseResult& c = h.result;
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

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace


// --profile against --clean --system-dir on Wine's folder: the profile's size
// in gzip form, and for msidb.exe and the EXE importing every DLL of the
// folder (each copied out of it, so that every module is found in the system
// directory) the run with the profile against the run with the folder, its
// loading included, runs taken in turn.
struct ProfileResult {
  std::string name;
  Figures folder, profile;
};

bool profileCases(const Options& o, std::vector<ProfileResult>& results, double& profileMiB) {
  if (!fs::exists(std::string(kWineModules) + "/kernel32.dll")) {
    std::printf("(no Wine modules in %s: the profile cases are left out)\n", kWineModules);
    return true;
  }
  const std::string dir = o.work + "/profile";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string profile = dir + "/wine.json.gz";
  if (runChild({o.tool, "--save-profile", profile, "--system-dir", kWineModules}).status != 0) {
    std::fprintf(stderr, "cannot save %s\n", profile.c_str());
    return false;
  }
  profileMiB = static_cast<double>(fs::file_size(profile)) / kMiB;
  std::vector<std::string> dlls;
  for (const fs::directory_entry& e : fs::directory_iterator(kWineModules)) {
    std::string name = e.path().filename().string();
    if (name.ends_with(".dll")) dlls.push_back(name);
  }
  std::sort(dlls.begin(), dlls.end());
  fs::copy_file(std::string(kWineModules) + "/msidb.exe", dir + "/msidb.exe");
  if (!bench::writeImporter(dir + "/tavrenik-imports-all.exe", dlls)) return false;
  const int runs = std::max(o.runs, 15);
  for (const std::string target : {"msidb.exe", "tavrenik-imports-all.exe"}) {
    for (const bool exports : {false, true}) {
      std::vector<std::string> withFolder = {o.tool, "--stdout"};
      std::vector<std::string> withProfile = {o.tool, "--stdout"};
      if (exports) {
        withFolder.push_back("--exports");
        withProfile.push_back("--exports");
      }
      for (const std::string& a : {std::string("--clean"), std::string("--system-dir"), std::string(kWineModules),
                                   dir + "/" + target})
        withFolder.push_back(a);
      for (const std::string& a : {std::string("--profile"), profile, dir + "/" + target}) withProfile.push_back(a);
      Accumulator folder, withIt;
      runChild(withFolder);  // warm the caches
      runChild(withProfile);
      for (int i = 0; i < runs; ++i) {
        folder.add(runChild(withFolder));
        withIt.add(runChild(withProfile));
      }
      results.push_back({target + (exports ? ", --exports" : ""), folder.figures(), withIt.figures()});
    }
  }
  return true;
}

void printProfileTable(const std::vector<ProfileResult>& results, double profileMiB) {
  std::printf("\n--profile (Wine's folder, %.2f MiB in gzip form) against --clean --system-dir, "
              "runs in turn\n%-36s | %9s %9s | %6s | %9s %9s\n",
              profileMiB, "target", "folder ms", "profile", "ratio", "f cpu", "p cpu");
  for (const ProfileResult& r : results) {
    std::printf("%-36s | %9.2f %9.2f | %6.2f | %9.2f %9.2f\n", r.name.c_str(), r.folder.wallMs, r.profile.wallMs,
                ratio(r.profile.wallMs, r.folder.wallMs), r.folder.cpuMs, r.profile.cpuMs);
  }
}

void printProfileVerdicts(const std::vector<ProfileResult>& results, double profileMiB) {
  if (results.empty()) return;
  std::printf("  %-34s %.2f MiB (at most 2): %s\n", "profile of Wine's folder, gzip", profileMiB,
              verdict(profileMiB <= 2.0));
  for (const ProfileResult& r : results) {
    // Without --exports the bound holds; with it, the figures are shown.
    if (r.name.find("--exports") != std::string::npos) continue;
    const double toFolder = ratio(r.profile.wallMs, r.folder.wallMs);
    std::printf("  %-34s --profile/folder %.2f (at most 1.00): %s\n", r.name.c_str(), toFolder,
                verdict(toFolder <= 1.0));
  }
}

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--tool") o.tool = value();
    else if (a == "--floor") o.floor = value();
    else if (a == "--plain-floor") o.plainFloor = value();
    else if (a == "--pread-floor") o.preadFloor = value();
    else if (a == "--work") o.work = value();
    else if (a == "--runs") o.runs = std::max(1, std::atoi(value().c_str()));
    else if (a == "--quick") o.quick = true;
    else if (a == "--shared-table-only") o.sharedTableOnly = true;
    else if (a == "--profiles-only") o.profilesOnly = true;
    else if (a == "--wine-only") o.wineOnly = true;
    else if (a == "--make-tree" && i + 3 < argc) {
      // Only writes a folder, for profiling by hand.
      std::string dir = argv[i + 1];
      return bench::makeTreeFolder(dir, std::atoi(argv[i + 2]), std::atoi(argv[i + 3])) ? 0 : 1;
    }
    else if (a == "--make-hostile" && i + 3 < argc) {
      // The hostile EXE: PATH BYTES same|shifted, for profiling by hand.
      const bool shifted = std::strcmp(argv[i + 3], "shifted") == 0;
      const auto bytes = static_cast<uint32_t>(std::atol(argv[i + 2]));
      return bench::writeSharedNameImporter(argv[i + 1], bytes, shifted) ? 0 : 1;
    }
    else if (a == "--make-importer" && i + 2 < argc) {
      // An EXE importing every DLL of a folder, for profiling by hand.
      std::vector<std::string> dlls;
      for (const fs::directory_entry& e : fs::directory_iterator(argv[i + 1])) {
        std::string name = e.path().filename().string();
        if (name.ends_with(".dll")) dlls.push_back(name);
      }
      std::sort(dlls.begin(), dlls.end());
      return bench::writeImporter(argv[i + 2], dlls) ? 0 : 1;
    }
  }
  if (o.tool.empty() || o.floor.empty() || o.plainFloor.empty() || o.preadFloor.empty() || o.work.empty()) {
    std::fputs("usage: tavrenik_bench --tool TAVRENIK --floor FLOOR --plain-floor PLAIN --pread-floor PREAD\n"
               "                      --work DIR\n"
               "                      [--runs N] [--quick] [--shared-table-only] [--profiles-only] [--wine-only]\n",
               stderr);
    return 2;
  }
  if (!startSpawner()) {
    std::perror("tavrenik_bench");
    return 1;
  }
  o.tool = fs::absolute(o.tool).string();
  o.floor = fs::absolute(o.floor).string();
  o.plainFloor = fs::absolute(o.plainFloor).string();
  o.preadFloor = fs::absolute(o.preadFloor).string();
  o.work = fs::absolute(o.work).string();
  fs::create_directories(o.work);
  bool ok = true;

  std::printf("Median of %d runs each (fewer where marked); wall and CPU (user + system) time\n"
              "from fork to reap; MiB: the largest max RSS of those runs.\n\n", o.runs);
  std::vector<ProfileResult> profiles;
  double profileMiB = 0;
  if (o.profilesOnly) {
    ok = profileCases(o, profiles, profileMiB);
    printProfileTable(profiles, profileMiB);
    std::printf("\nTargets\n");
    printProfileVerdicts(profiles, profileMiB);
    close(spawner.requests);
    wait(nullptr);
    return ok ? 0 : 1;
  }
  if (o.sharedTableOnly) {
    std::vector<SharedTableResult> shared;
    ok = sharedTableCases(o, shared);
    printSharedTableTable(shared);
    close(spawner.requests);
    wait(nullptr);
    return ok ? 0 : 1;
  }
  std::vector<CaseResult> real;
  ok = wineCase(o, real) && ok;
  if (o.wineOnly) {
    printHeader();
    std::vector<const CaseResult*> checked;
    for (const CaseResult& c : real) {
      printRow(c);
      if (c.exports.wallMs > 0) checked.push_back(&c);
    }
    printExportsTable(checked);
    close(spawner.requests);
    wait(nullptr);
    return ok ? 0 : 1;
  }
  ok = profileCases(o, profiles, profileMiB) && ok;

  // Scaling: modules x imports.
  std::vector<int> sizes = o.quick ? std::vector<int>{1000, 2000} : std::vector<int>{1000, 5000, 10000};
  std::vector<int> fanouts = {2, 8};
  std::vector<CaseResult> synthetic;
  for (int k : fanouts) {
    for (int n : sizes) {
      std::string dir = o.work + "/tree-" + std::to_string(n) + "-" + std::to_string(k);
      if (!bench::makeTreeFolder(dir, n, k)) {
        std::fprintf(stderr, "cannot write %s\n", dir.c_str());
        return 1;
      }
      // An installed program folder is not being written while it is
      // checked; give the new one time to settle like one.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      int runs = n >= 10000 ? std::min(o.runs, 3) : o.runs;
      std::string name = "tree N=" + std::to_string(n) + " k=" + std::to_string(k) + "+1" +
                         (runs < o.runs ? " (" + std::to_string(runs) + " runs)" : "");
      // --exports on the largest folder of each fan-out.
      const bool withExports = n == sizes.back();
      CaseResult c = measureCase(o, {name, dir + "/m00000.exe", runs, true, withExports, {}});
      ok = ok && c.ok;
      synthetic.push_back(c);
      fs::remove_all(dir);
    }
  }

  // A 1 GiB DLL against a small one.
  std::vector<CaseResult> big;
  const uint32_t sizesOfDll[] = {4096, 1u << 30};
  for (uint32_t bytes : sizesOfDll) {
    std::string name = bytes == 4096 ? "small.dll" : "big.dll";
    std::string dir = o.work + "/" + (bytes == 4096 ? "small" : "big");
    if (!bench::makeBigDllFolder(dir, name, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", dir.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    CaseResult c = measureCase(o, {"app.exe + " + name + " (" +
                                       (bytes == 4096 ? std::string("4 KiB") : "1 GiB") + " section)",
                                   dir + "/app.exe", std::max(o.runs, 11), true, false, {}});
    ok = ok && c.ok;
    big.push_back(c);
    fs::remove_all(dir);
  }

  std::vector<CaseResult> aliases;
  ok = aliasCase(o, aliases) && ok;
  std::vector<HostileResult> hostile;
  ok = hostileNameCases(o, hostile) && ok;
  std::vector<CaseResult> crowded;
  ok = crowdedFolderCases(o, crowded) && ok;
  std::vector<SharedTableResult> shared;
  ok = sharedTableCases(o, shared) && ok;

  printHeader();
  for (const auto* group : {&real, &synthetic, &big, &aliases}) {
    for (const CaseResult& c : *group) printRow(c);
  }
  std::vector<const CaseResult*> checked;
  for (const auto* group : {&real, &synthetic}) {
    for (const CaseResult& c : *group) {
      if (c.exports.wallMs > 0) checked.push_back(&c);
    }
  }
  printExportsTable(checked);
  std::vector<const CaseResult*> resolved;
  for (const CaseResult& c : real) {
    if (c.apiSets.wallMs > 0) resolved.push_back(&c);
  }
  printApiSetsTable(resolved);
  printHostileTable(hostile);
  printCrowdedTable(crowded);
  printSharedTableTable(shared);
  printProfileTable(profiles, profileMiB);

  std::printf("\nGrowth: tool time per found line (one line per module and import)\n");
  for (const CaseResult& c : synthetic) {
    double lines = static_cast<double>(std::max<size_t>(c.facts.found, 1));
    std::printf("  %-34s %8.1f us wall %8.1f us cpu\n", c.name.c_str(), c.tool.wallMs * 1e3 / lines,
                c.tool.cpuMs * 1e3 / lines);
  }

  std::printf("\nTargets\n");
  for (const CaseResult& c : real) {
    double toLimit = ratio(c.tool.wallMs, c.limit.wallMs);
    double toPread = ratio(c.tool.wallMs, c.preadLimit.wallMs);
    std::printf("  %-34s tool/limit %.2f (at most 2.50): %s; tool/floor %.2f (below 1): %s\n"
                "  %-34s tool/pread-limit %.2f (at most 3.00): %s\n",
                c.name.c_str(), toLimit, verdict(toLimit <= 2.5),
                ratio(c.tool.wallMs, c.plain.wallMs), verdict(c.tool.wallMs < c.plain.wallMs), "", toPread,
                verdict(toPread <= 3.0));
  }
  double peak = 0;
  for (const auto* group : {&real, &synthetic, &big, &aliases, &crowded}) {
    for (const CaseResult& c : *group) peak = std::max(peak, c.tool.peakMiB);
  }
  std::printf("  %-34s %.1f MiB (under 16): %s\n", "largest peak, ordinary cases", peak,
              verdict(peak < 16));
  for (const CaseResult* c : checked) {
    double toPlain = ratio(c->exports.wallMs, c->tool.wallMs);
    std::printf("  %-34s --exports/plain %.2f (at most 1.50): %s; peak %.1f MiB (under 16): %s\n",
                c->name.c_str(), toPlain, verdict(toPlain <= 1.5), c->exports.peakMiB,
                verdict(c->exports.peakMiB < 16));
  }
  for (const CaseResult* c : resolved) {
    // The limit holds for the EXE importing every DLL; the others are shown.
    double toPlain = ratio(c->apiSets.wallMs, c->tool.wallMs);
    if (c->name.starts_with("wine, EXE importing")) {
      std::printf("  %-34s --api-sets/plain %.2f (at most 1.10): %s\n", c->name.c_str(), toPlain,
                  verdict(toPlain <= 1.1));
    }
  }
  double hostilePeak = 0;
  for (const HostileResult& h : hostile) hostilePeak = std::max(hostilePeak, h.result.tool.peakMiB);
  std::printf("  %-34s %.1f MiB (under 64): %s\n", "largest peak, hostile EXE", hostilePeak,
              verdict(hostilePeak < 64));
  // Each kind is written at three sizes, smallest first: time linear in the
  // size keeps the time per MiB of the largest no higher than the smallest's
  // (which also carries the start-up), and anything square would double it.
  for (size_t first = 0; first + 3 <= hostile.size(); first += 3) {
    const HostileResult& small = hostile[first];
    const HostileResult& large = hostile[first + 2];
    const double growth = ratio(large.result.tool.wallMs / large.fileMiB,
                                small.result.tool.wallMs / small.fileMiB);
    std::printf("  %-34s ms/MiB at %.0f KiB over at %.0f KiB %.2f (at most 1.50): %s\n",
                large.result.name.substr(0, large.result.name.rfind(',')).c_str(),
                large.fileMiB * 1024, small.fileMiB * 1024, growth, verdict(growth <= 1.5));
  }
  for (const CaseResult& c : aliases) {
    std::printf("  %-34s scannedModules %zu (2: the EXE, the DLL once): %s\n", c.name.c_str(),
                c.facts.modules, verdict(c.facts.modules == 2));
  }
  for (const SharedTableResult& r : shared) {
    const Figures f = r.tool.figures();
    const double outPerIn = r.outputBytes / r.inputBytes;
    std::printf("  %-34s out/in %.1f (at most 20): %s; peak %.1f MiB (under 64): %s\n",
                r.name.substr(0, 34).c_str(), outPerIn, verdict(outPerIn <= 20), f.peakMiB,
                verdict(f.peakMiB < 64));
  }
  if (crowded.size() == 2) {
    const double ahead = ratio(crowded[1].tool.wallMs, crowded[0].tool.wallMs);
    std::printf("  %-34s dated ahead/back %.2f (at most 2): %s\n", "crowded folder", ahead,
                verdict(ahead <= 2));
  }
  if (big.size() == 2) {
    std::printf("  %-34s %+.1f ms wall, %+.2f MiB against the small DLL\n"
                "  %-34s (the small DLL's own runs spread over %.1f ms)\n",
                "1 GiB DLL", big[1].tool.wallMs - big[0].tool.wallMs,
                big[1].tool.peakMiB - big[0].tool.peakMiB, "", big[0].tool.wallSpreadMs);
  }
  printProfileVerdicts(profiles, profileMiB);
  fs::remove(o.work + "/run.log");
  fs::remove(o.work + "/pick.log");
  fs::remove(o.work + "/plan.txt");
  fs::remove(o.work + "/real-plan.txt");
  close(spawner.requests);
  wait(nullptr);
  return ok ? 0 : 1;
}
