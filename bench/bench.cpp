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

#include "bench/hostile_cases.h"
#include "bench/measure.h"
#include "bench/pe_folders.h"
#include "bench/profile_cases.h"
#include "pe/api_set_schema.h"
#include "pe/records.h"


namespace fs = std::filesystem;
using namespace bench;

namespace {

// Wine's modules linked into one folder, and two targets: the EXE among them
// that leads to the most modules, and one written beside them that imports
// every DLL of the folder.
// The contract names of a version 6 schema file, in its order.
std::vector<std::string> schemaContracts(const std::string& path) {
  // Reads the whole file into memory and returns the contract names of its API-set section, in
  // schema order. Any failure, or a schema version other than 6, returns an empty list, so the
  // caller simply adds no contracts.
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint64_t offset = 0, length = 0;
  pe::ApiSetSchema schema;
  // The section's offset and length are checked against the file size before the byte range is
  // built from them, so a section that runs past the end is never sliced. The sum is taken in
  // uint64_t.
  if (pe::findApiSetSection(file.data(), file.size(), offset, length) != pe::ReadStatus::Read || offset + length > file.size() ||
      !pe::readApiSetSchema({file.begin() + static_cast<std::ptrdiff_t>(offset),
                             file.begin() + static_cast<std::ptrdiff_t>(offset + length)},
                            schema) ||
      schema.version != 6)
    return {};
  std::vector<std::string> names;
  // An entry that cannot be read is skipped, not fatal, so the list can hold fewer names than
  // schema.count.
  for (uint32_t i = 0; i < schema.count; ++i) {
    pe::ApiSetEntry6Record entry;
    // Entries sit back to back from entriesAt, each sizeof(ApiSetEntry6Record) bytes long, so
    // entry i is read at entriesAt plus i times that size.
    if (!pe::readRecordAt(schema.bytes.data(), schema.bytes.size(), schema.entriesAt + uint64_t{sizeof entry} * i, entry))
      continue;
    const uint32_t at = entry.nameOffset, bytes = entry.nameLength;
    // The bound is written as a subtraction so that a large nameOffset plus nameLength cannot wrap
    // around. With 100 schema bytes, at 90 and bytes 20: 20 > 10, so the entry is skipped.
    if (at > schema.bytes.size() || bytes > schema.bytes.size() - at) continue;
    std::string name;
    // nameLength counts bytes in two-byte units, and the first byte of each unit is kept. For a
    // length of 6, k takes 0, 2 and 4, giving three characters. An odd trailing byte is dropped,
    // because k + 1 < bytes stops the loop first.
    for (uint32_t k = 0; k + 1 < bytes; k += 2) name += static_cast<char>(schema.bytes[at + k]);
    names.push_back(name);
  }
  return names;
}

// Returns false only when a case fails or an importer cannot be written. Having no Wine modules
// leaves the case out but still counts as success.
bool wineCase(const Options& o, std::vector<CaseResult>& results) {
  if (!fs::exists(std::string(kWineModules) + "/kernel32.dll")) {
    std::printf("(no Wine modules in %s: the real-folder case is left out)\n", kWineModules);
    return true;
  }
  std::string dir = o.work + "/wine";
  // The folder is cleared first so that links left by an earlier run neither clash with
  // create_symlink nor add modules.
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> exes, dlls;
  size_t files = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(kWineModules)) {
    std::string name = e.path().filename().string();
    // Each module is linked rather than copied, so the folder costs no disk space for the modules
    // themselves.
    fs::create_symlink(e.path(), dir + "/" + name);
    ++files;
    if (name.ends_with(".exe")) exes.push_back(name);
    if (name.ends_with(".dll")) dlls.push_back(name);
  }
  // Sorting makes the pick and the importers' import order independent of the directory iteration
  // order, which is unspecified.
  std::sort(dlls.begin(), dlls.end());
  std::sort(exes.begin(), exes.end());
  std::string best;
  size_t bestModules = 0;
  // Every EXE gets one tool run, and the module count from its report decides the target. The
  // strict > keeps the first in sorted order when counts tie.
  for (const std::string& exe : exes) {
    std::string log = o.work + "/pick.log";
    runTool(o, dir + "/" + exe, log);
    size_t modules = readReport(readFile(log)).modules;
    if (modules > bestModules) best = exe, bestModules = modules;
  }
  std::printf("Real folder: %zu of Wine's x86-64 modules linked into %s; of its %zu EXEs,\n"
              "%s leads to the most modules (%zu) and is the target.\n\n",
              files, dir.c_str(), exes.size(), best.c_str(), bestModules);
  CaseResult c = measureCase(o, {"wine " + best, dir + "/" + best, o.runs, true, true, {}, true, true});
  results.push_back(c);
  // msidb.exe, a small program of the folder, is the other target the bounds name.
  bool msidbOk = true;
  // msidb.exe is measured on its own only when it was not already the target and is present.
  // Otherwise msidbOk stays true.
  if (best != "msidb.exe" && fs::exists(dir + "/msidb.exe")) {
    CaseResult msidb = measureCase(o, {"wine msidb.exe", dir + "/msidb.exe", o.runs, true, false, {}, false, true});
    msidbOk = msidb.ok;
    results.push_back(msidb);
  }
  const std::string all = "tavrenik-imports-all.exe";
  // The importer is written into the same folder, so every DLL it names is found beside it.
  if (!bench::writeImporter(dir + "/" + all, dlls)) {
    std::fprintf(stderr, "cannot write %s\n", all.c_str());
    return false;
  }
  CaseResult importsAll = measureCase(
      o, {"wine, EXE importing its " + std::to_string(dlls.size()) + " DLLs", dir + "/" + all,
          o.runs, true, true, {}, true, true});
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
  // All four measured cases must succeed. A skipped msidb run counts as a success.
  return c.ok && msidbOk && importsAll.ok && importsContracts.ok;
}

// The ratio column is the time with --exports over the plain time, so 1.20 means the option cost
// 20% more wall time.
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

// The runs with one option against the same runs without it, taken in turn.
void printOptionTable(const char* title, const char* column, Figures CaseResult::*with,
                      const std::vector<const CaseResult*>& cases) {
  // The pointer to a member picks which Figures of each case fill the "with" columns. The plain
  // columns always come from tool.
  std::printf("\n%s\n", title);
  std::printf("%-36s %7s %7s | %9s %9s %6s | %9s %9s\n", "case", "modules", "lines", "plain ms", column, "ratio",
              "plain MiB", "with MiB");
  for (const CaseResult* c : cases) {
    const Figures& f = c->*with;
    std::printf("%-36s %7zu %7zu | %9.1f %9.1f %6.2f | %9.1f %9.1f\n", c->name.c_str(), c->facts.modules,
                c->facts.lines, c->tool.wallMs, f.wallMs, ratio(f.wallMs, c->tool.wallMs), c->tool.peakMiB,
                f.peakMiB);
  }
}

// The API-set and loader tables differ only in their title, their column label and the member they
// pass.
void printApiSetsTable(const std::vector<const CaseResult*>& cases) {
  printOptionTable("--api-sets: the same runs with --api-sets (the folder's own schema), taken in turn\n"
                   "with those without",
                   "sets ms", &CaseResult::apiSets, cases);
}

void printLoaderTable(const std::vector<const CaseResult*>& cases) {
  printOptionTable("--loader: the same runs with --loader (side-by-side assemblies, KnownDLLs and the\n"
                   "loader's order, API sets included), taken in turn with those without",
                   "loader ms", &CaseResult::loader, cases);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the next argument by advancing i, or gives an empty string when there is none. An
    // empty value for a required path then fails the usage check below.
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
      // The folder-making options return at once, before any spawner is started. If they are given
      // too few arguments, they fall through to the remaining parsing as unknown words.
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
  // All four programs and the work folder are required. A usage error exits with 2, which keeps it
  // apart from 1, a failed case.
  if (o.tool.empty() || o.floor.empty() || o.plainFloor.empty() || o.preadFloor.empty() || o.work.empty()) {
    std::fputs("usage: tavrenik_bench --tool TAVRENIK --floor FLOOR --plain-floor PLAIN --pread-floor PREAD\n"
               "                      --work DIR\n"
               "                      [--runs N] [--quick] [--shared-table-only] [--profiles-only] [--wine-only]\n",
               stderr);
    return 2;
  }
  // The spawner must be running before any case is measured. Each exit after this point stops it
  // again.
  if (!startSpawner()) {
    std::perror("tavrenik_bench");
    return 1;
  }
  // Absolute paths keep every child process pointing at the same files whatever folder it runs in.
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
  // Only the profile cases are run here, and the program returns before the Wine case.
  if (o.profilesOnly) {
    ok = profileCases(o, profiles, profileMiB);
    printProfileTable(profiles, profileMiB);
    std::printf("\nTargets\n");
    printProfileVerdicts(profiles, profileMiB);
    stopSpawner();
    return ok ? 0 : 1;
  }
  if (o.sharedTableOnly) {
    std::vector<SharedTableResult> shared;
    ok = sharedTableCases(o, shared);
    printSharedTableTable(shared);
    stopSpawner();
    return ok ? 0 : 1;
  }
  std::vector<CaseResult> real;
  // The case is called before ok is tested, so an earlier failure cannot skip it through &&
  // short-circuiting. The same order is used for every later case group.
  ok = wineCase(o, real) && ok;
  if (o.wineOnly) {
    printHeader();
    std::vector<const CaseResult*> checked;
    for (const CaseResult& c : real) {
      printRow(c);
      // Only cases with a positive --exports wall time are listed. The others were not run with
      // the option.
      if (c.exports.wallMs > 0) checked.push_back(&c);
    }
    printExportsTable(checked);
    std::vector<const CaseResult*> located;
    for (const CaseResult& c : real) {
      if (c.loader.wallMs > 0) located.push_back(&c);
    }
    printLoaderTable(located);
    stopSpawner();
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
      // Folders of 10000 modules get at most three runs. With --runs 7 the case runs 3 times and
      // its name ends in "(3 runs)".
      int runs = n >= 10000 ? std::min(o.runs, 3) : o.runs;
      std::string name = "tree N=" + std::to_string(n) + " k=" + std::to_string(k) + "+1" +
                         (runs < o.runs ? " (" + std::to_string(runs) + " runs)" : "");
      // --exports on the largest folder of each fan-out.
      const bool withExports = n == sizes.back();
      CaseResult c = measureCase(o, {name, dir + "/m00000.exe", runs, true, withExports, {}});
      ok = ok && c.ok;
      synthetic.push_back(c);
      // Each folder is deleted once it has been measured, so at most one tree is on disk at a
      // time.
      fs::remove_all(dir);
    }
  }

  // A 1 GiB DLL against a small one.
  std::vector<CaseResult> big;
  // The two section sizes are 4 KiB and 1u << 30, which is 1073741824 bytes.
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
  // Rows come out in group order: real, synthetic, big DLL, then aliases. The hostile, crowded and
  // shared cases get their own tables.
  for (const auto* group : {&real, &synthetic, &big, &aliases}) {
    for (const CaseResult& c : *group) printRow(c);
  }
  std::vector<const CaseResult*> checked;
  // The --exports table draws on the real and synthetic cases, while the API-set and loader tables
  // draw only on the real ones.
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
  std::vector<const CaseResult*> located;
  for (const CaseResult& c : real) {
    if (c.loader.wallMs > 0) located.push_back(&c);
  }
  printLoaderTable(located);
  printHostileTable(hostile);
  printCrowdedTable(crowded);
  printSharedTableTable(shared);
  printProfileTable(profiles, profileMiB);

  std::printf("\nGrowth: tool time per found line (one line per module and import)\n");
  for (const CaseResult& c : synthetic) {
    // The divisor is at least 1, so a case with no found lines divides by one rather than by zero.
    // Times 1e3 turns milliseconds into microseconds: 200 ms over 20000 found lines gives 10.0 us.
    double lines = static_cast<double>(std::max<size_t>(c.facts.found, 1));
    std::printf("  %-34s %8.1f us wall %8.1f us cpu\n", c.name.c_str(), c.tool.wallMs * 1e3 / lines,
                c.tool.cpuMs * 1e3 / lines);
  }

  std::printf("\nTargets\n");
  for (const CaseResult& c : real) {
    // Three bounds apply to each real case. tool/limit must be at most 2.50 and tool/pread-limit
    // at most 3.00, and the tool must take strictly less wall time than the plain floor.
    double toLimit = ratio(c.tool.wallMs, c.limit.wallMs);
    double toPread = ratio(c.tool.wallMs, c.preadLimit.wallMs);
    std::printf("  %-34s tool/limit %.2f (at most 2.50): %s; tool/floor %.2f (below 1): %s\n"
                "  %-34s tool/pread-limit %.2f (at most 3.00): %s\n",
                c.name.c_str(), toLimit, verdict(toLimit <= 2.5),
                ratio(c.tool.wallMs, c.plain.wallMs), verdict(c.tool.wallMs < c.plain.wallMs), "", toPread,
                verdict(toPread <= 3.0));
  }
  double peak = 0;
  // The ordinary peak leaves out the hostile and shared-table cases, which have their own 64 MiB
  // bound.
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
    // Only the importer of every DLL matches this prefix. The case with contracts starts "wine,
    // the same", so it is shown without a verdict.
    if (c->name.starts_with("wine, EXE importing")) {
      std::printf("  %-34s --api-sets/plain %.2f (at most 1.10): %s\n", c->name.c_str(), toPlain,
                  verdict(toPlain <= 1.1));
    }
  }
  for (const CaseResult* c : located) {
    // The loader bound applies to the importer of every DLL and to msidb.exe. The Wine target that
    // was picked is left out.
    if (c->name.starts_with("wine, EXE importing") || c->name == "wine msidb.exe") {
      const double toPlain = ratio(c->loader.wallMs, c->tool.wallMs);
      std::printf("  %-34s --loader/plain %.2f (at most 1.20): %s\n", c->name.c_str(), toPlain,
                  verdict(toPlain <= 1.2));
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
    // A folder whose aliases all lead to one DLL must scan exactly two modules.
    std::printf("  %-34s scannedModules %zu (2: the EXE, the DLL once): %s\n", c.name.c_str(),
                c.facts.modules, verdict(c.facts.modules == 2));
  }
  for (const SharedTableResult& r : shared) {
    const Figures f = r.tool.figures();
    // This is output bytes per input byte: 2 MiB of input writing 30 MiB of report gives 15.0.
    const double outPerIn = r.outputBytes / r.inputBytes;
    // The name is cut to 34 characters to fit the label column.
    std::printf("  %-34s out/in %.1f (at most 20): %s; peak %.1f MiB (under 64): %s\n",
                r.name.substr(0, 34).c_str(), outPerIn, verdict(outPerIn <= 20), f.peakMiB,
                verdict(f.peakMiB < 64));
  }
  // The dated-ahead run, the second entry, is compared with the dated-back run, the first.
  if (crowded.size() == 2) {
    const double ahead = ratio(crowded[1].tool.wallMs, crowded[0].tool.wallMs);
    std::printf("  %-34s dated ahead/back %.2f (at most 2): %s\n", "crowded folder", ahead,
                verdict(ahead <= 2));
  }
  if (big.size() == 2) {
    // %+ prints the sign, so a negative difference shows that the 1 GiB case was faster or
    // smaller.
    std::printf("  %-34s %+.1f ms wall, %+.2f MiB against the small DLL\n"
                "  %-34s (the small DLL's own runs spread over %.1f ms)\n",
                "1 GiB DLL", big[1].tool.wallMs - big[0].tool.wallMs,
                big[1].tool.peakMiB - big[0].tool.peakMiB, "", big[0].tool.wallSpreadMs);
  }
  printProfileVerdicts(profiles, profileMiB);
  // The scratch files the runs leave in the work folder are removed, and the folder itself is
  // kept.
  fs::remove(o.work + "/run.log");
  fs::remove(o.work + "/pick.log");
  fs::remove(o.work + "/plan.txt");
  fs::remove(o.work + "/real-plan.txt");
  stopSpawner();
  return ok ? 0 : 1;
}

