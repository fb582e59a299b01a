// The benchmark: runs the tool and its floors as child processes on large
// real folders and on synthetic ones, and prints median wall and CPU times,
// peak memory and the tool's ratio to each floor. The floors replay the file
// work a report implies: with the tool's own library (bench/floor.cpp), with
// plain system calls for every opening (bench/plain_floor.cpp, "every"), and
// each distinct file once ("distinct", the limit). Figures only: it fails
// nothing on speed.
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

namespace fs = std::filesystem;

namespace {

const char* const kWineModules = TAVRENIK_WINE_DLL_DIR;
constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
  std::string tool;
  std::string floor;
  std::string plainFloor;
  std::string work;
  int runs = 5;
  bool quick = false;
};

struct RunResult {
  int status = -1;
  double wallMs = 0;
  double cpuMs = 0;   // user + system
  long maxRssKiB = 0;
};

// Runs `args` with its output discarded and measures it from fork to reap.
RunResult spawnAndWait(const std::vector<std::string>& args) {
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
// through pipes: a request is the argument count and each argument, each
// length-prefixed; the answer is the RunResult.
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

[[noreturn]] void serveSpawns(int requests, int answers) {
  for (;;) {
    uint32_t count = 0;
    if (!readAll(requests, &count, sizeof count)) _exit(0);
    std::vector<std::string> args(count);
    for (std::string& a : args) {
      uint32_t length = 0;
      if (!readAll(requests, &length, sizeof length)) _exit(1);
      a.resize(length);
      if (!readAll(requests, a.data(), length)) _exit(1);
    }
    RunResult r = spawnAndWait(args);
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

RunResult runChild(const std::vector<std::string>& args) {
  RunResult r;
  auto count = static_cast<uint32_t>(args.size());
  bool sent = writeAll(spawner.requests, &count, sizeof count);
  for (const std::string& a : args) {
    auto length = static_cast<uint32_t>(a.size());
    sent = sent && writeAll(spawner.requests, &length, sizeof length) &&
           writeAll(spawner.requests, a.data(), a.size());
  }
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
    }
  }
  return facts;
}

RunResult runTool(const Options& o, const std::string& target, const std::string& log) {
  fs::remove(log);
  return runChild({o.tool, target, log});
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

struct CaseResult {
  std::string name;
  ReportFacts facts;
  Figures tool;
  Figures floor;  // the tool's library, every opening
  Figures plain;  // plain system calls, every opening
  Figures limit;  // plain system calls, each distinct file once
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

// One untimed run for the report and the plan, then `runs` timed runs of the
// tool and of the floor, taken in turn so both meet the same machine load.
CaseResult measureCase(const Options& o, const std::string& name, const std::string& target,
                       int runs, bool withFloor) {
  CaseResult result;
  result.name = name;
  std::string log = o.work + "/run.log";
  RunResult first = runTool(o, target, log);
  result.facts = readReport(readFile(log));
  if (first.status > 1 || result.facts.modules == 0) {
    std::fprintf(stderr, "%s: the tool ended with status %d\n", name.c_str(), first.status);
    result.ok = false;
    return result;
  }
  std::string plan = o.work + "/plan.txt";
  std::ofstream(plan, std::ios::binary) << result.facts.plan;
  std::string realPlan = o.work + "/real-plan.txt";
  std::ofstream(realPlan, std::ios::binary) << onDiskPlan(result.facts.plan);

  Accumulator tool, floor, plain, limit;
  auto runFloor = [&](Accumulator& into, const std::vector<std::string>& args) {
    RunResult f = runChild(args);
    if (f.status > 1) result.ok = false;
    into.add(f);
  };
  for (int i = 0; i < runs; ++i) {
    tool.add(runTool(o, target, log));
    if (withFloor) {
      runFloor(floor, {o.floor, plan});
      runFloor(plain, {o.plainFloor, "every", realPlan});
      runFloor(limit, {o.plainFloor, "distinct", realPlan});
    }
  }
  result.tool = tool.figures();
  if (withFloor) {
    result.floor = floor.figures();
    result.plain = plain.figures();
    result.limit = limit.figures();
  }
  return result;
}

double ratio(double tool, double floor) { return floor > 0 ? tool / floor : 0; }

void printHeader() {
  std::printf("%-32s %7s %7s %7s | %9s %9s %9s %9s | %6s %6s %6s | %9s | %7s\n", "case",
              "modules", "found", "lines", "tool ms", "lib ms", "floor ms", "limit ms", "/lib",
              "/floor", "/limit", "tool cpu", "MiB");
}

void printRow(const CaseResult& c) {
  const double t = c.tool.wallMs;
  std::printf("%-32s %7zu %7zu %7zu | %9.1f %9.1f %9.1f %9.1f | %6.2f %6.2f %6.2f | %9.1f | %7.1f\n",
              c.name.c_str(), c.facts.modules, c.facts.found, c.facts.lines, t, c.floor.wallMs,
              c.plain.wallMs, c.limit.wallMs, ratio(t, c.floor.wallMs), ratio(t, c.plain.wallMs),
              ratio(t, c.limit.wallMs), c.tool.cpuMs, c.tool.peakMiB);
}

// Wine's modules linked into one folder, and two targets: the EXE among them
// that leads to the most modules, and one written beside them that imports
// every DLL of the folder.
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
  CaseResult c = measureCase(o, "wine " + best, dir + "/" + best, o.runs, true);
  results.push_back(c);
  const std::string all = "tavrenik-imports-all.exe";
  if (!bench::writeImporter(dir + "/" + all, dlls)) {
    std::fprintf(stderr, "cannot write %s\n", all.c_str());
    return false;
  }
  CaseResult importsAll =
      measureCase(o, "wine, EXE importing its " + std::to_string(dlls.size()) + " DLLs",
                  dir + "/" + all, o.runs, true);
  results.push_back(importsAll);
  return c.ok && importsAll.ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--tool") o.tool = value();
    else if (a == "--floor") o.floor = value();
    else if (a == "--plain-floor") o.plainFloor = value();
    else if (a == "--work") o.work = value();
    else if (a == "--runs") o.runs = std::max(1, std::atoi(value().c_str()));
    else if (a == "--quick") o.quick = true;
    else if (a == "--make-tree" && i + 3 < argc) {
      // Only writes a folder, for profiling by hand.
      std::string dir = argv[i + 1];
      return bench::makeTreeFolder(dir, std::atoi(argv[i + 2]), std::atoi(argv[i + 3])) ? 0 : 1;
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
  if (o.tool.empty() || o.floor.empty() || o.plainFloor.empty() || o.work.empty()) {
    std::fputs("usage: tavrenik_bench --tool TAVRENIK --floor FLOOR --plain-floor PLAIN --work DIR\n"
               "                      [--runs N] [--quick]\n",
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
  o.work = fs::absolute(o.work).string();
  fs::create_directories(o.work);
  bool ok = true;

  std::printf("Median of %d runs each (fewer where marked); wall and CPU (user + system) time\n"
              "from fork to reap; MiB: the largest max RSS of those runs.\n\n", o.runs);
  std::vector<CaseResult> real;
  ok = wineCase(o, real) && ok;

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
      CaseResult c = measureCase(o, name, dir + "/m00000.exe", runs, true);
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
    CaseResult c = measureCase(o, "app.exe + " + name + " (" +
                                      (bytes == 4096 ? std::string("4 KiB") : "1 GiB") + " section)",
                               dir + "/app.exe", std::max(o.runs, 11), true);
    ok = ok && c.ok;
    big.push_back(c);
    fs::remove_all(dir);
  }

  printHeader();
  for (const CaseResult& c : real) printRow(c);
  for (const CaseResult& c : synthetic) printRow(c);
  for (const CaseResult& c : big) printRow(c);

  std::printf("\nGrowth: tool time per found line (one line per module and import)\n");
  for (const CaseResult& c : synthetic) {
    double lines = static_cast<double>(std::max<size_t>(c.facts.found, 1));
    std::printf("  %-34s %8.1f us wall %8.1f us cpu\n", c.name.c_str(), c.tool.wallMs * 1e3 / lines,
                c.tool.cpuMs * 1e3 / lines);
  }

  std::printf("\nTargets\n");
  for (const CaseResult& c : real) {
    double toLimit = ratio(c.tool.wallMs, c.limit.wallMs);
    std::printf("  %-34s tool/limit %.2f (at most 2.50): %s; tool/floor %.2f (below 1): %s\n",
                c.name.c_str(), toLimit, toLimit <= 2.5 ? "met" : "MISSED",
                ratio(c.tool.wallMs, c.plain.wallMs),
                c.tool.wallMs < c.plain.wallMs ? "met" : "MISSED");
  }
  double peak = 0;
  for (const auto* group : {&real, &synthetic, &big}) {
    for (const CaseResult& c : *group) peak = std::max(peak, c.tool.peakMiB);
  }
  std::printf("  %-34s %.1f MiB (under 16): %s\n", "largest tool peak memory", peak,
              peak < 16 ? "met" : "MISSED");
  if (big.size() == 2) {
    std::printf("  %-34s %+.1f ms wall, %+.2f MiB against the small DLL\n"
                "  %-34s (the small DLL's own runs spread over %.1f ms)\n",
                "1 GiB DLL", big[1].tool.wallMs - big[0].tool.wallMs,
                big[1].tool.peakMiB - big[0].tool.peakMiB, "", big[0].tool.wallSpreadMs);
  }
  fs::remove(o.work + "/run.log");
  fs::remove(o.work + "/pick.log");
  fs::remove(o.work + "/plan.txt");
  fs::remove(o.work + "/real-plan.txt");
  close(spawner.requests);
  wait(nullptr);
  return ok ? 0 : 1;
}
