// Shared logs, failing logs and program folders that change under the tool.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/e2e/tool_runner.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace {

void writeImage(const std::string& path, const std::vector<std::string>& imports, bool dll = true) {
  pe_builder::ImportSpec plan;
  plan.dll = dll;
  for (const std::string& name : imports) plan.imports.push_back(pe_builder::named(name));
  ASSERT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(pe_builder::importImage(plan))));
}

// Long names make long reports from few searches, which are what costs.
std::vector<std::string> missingNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("tvk_missing_" + std::to_string(10000 + i) + std::string(150, 'x') + ".dll");
  }
  return names;
}

std::string missingLines(int count) {
  std::string lines;
  for (const std::string& name : missingNames(count)) lines += "  [MISSING] " + name + "\n";
  return lines;
}

// Reports larger than a page, from eight runs at once: each lands whole.
TEST(Hardening, ConcurrentRunsAppendWholeReports) {
  std::string dir = makeTempDir();
  writeImage(dir + "/app.exe", missingNames(60), false);
  std::string log = dir + "/shared.log";
  std::vector<std::thread> runs;
  std::vector<int> statuses(8, -1);
  for (size_t i = 0; i < statuses.size(); ++i) {
    runs.emplace_back([&, i] { statuses[i] = runTool({toolPath(dir + "/app.exe"), toolPath(log)}, dir).status; });
  }
  for (std::thread& run : runs) run.join();
  for (int status : statuses) EXPECT_EQ(status, 1);

  std::string one = expandReport("\n[{TS}] ===== tavrenik =====\n"
                                 "Target: {D}/app.exe\n"
                                 "ExeDir: {D}\n"
                                 "EXE Machine: x64\n"
                                 "\n[MOD] {D}/app.exe (Machine x64)\n" +
                                     missingLines(60) +
                                     "\nSummary: missing=60 archMismatch=0 scannedModules=1\n"
                                     "===== end tavrenik =====\n",
                                 dir);
  ASSERT_GT(one.size(), 8192u);
  std::string all;
  for (int i = 0; i < 8; ++i) all += one;
  EXPECT_TRUE(maskTimestamps(readFile(log)) == all) << "reports were lost or interleaved";
}

// A report that could not be written whole gives status 3, whatever the walk
// found: a log that reaches the largest file size allowed, at once or in the
// middle of the report, or a full device. A log whose open would wait (a FIFO
// nobody reads) fails at once.
TEST(Hardening, LogThatCannotBeWrittenGivesStatus3) {
  std::string clean = makeTempDir();
  writeImage(clean + "/app.exe", {}, false);
  const std::string earlier(100, 'e');
  struct Case {
    const char* what;
    std::string target;
    long long sizeLimit;  // the log holds `earlier` first
  } cases[] = {
      {"no room at all", clean + "/app.exe", 100},
      {"room for part of the report", clean + "/app.exe", 140},
      {"a target that is not there", clean + "/absent.exe", 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string log = makeTempDir() + "/limited.log";
    writeFile(log, earlier);
    ToolResult run = runTool({toolPath(c.target), toolPath(log)}, clean, sizeLimited(c.sizeLimit));
    EXPECT_EQ(run.status, 3);
    std::string kept = readFile(log);
    EXPECT_EQ(kept.size(), static_cast<size_t>(c.sizeLimit));
    EXPECT_EQ(kept.substr(0, earlier.size()), earlier);
  }
  // The same limit with room to spare: the walk's status.
  std::string log = makeTempDir() + "/roomy.log";
  EXPECT_EQ(runTool({toolPath(clean + "/app.exe"), toolPath(log)}, clean, sizeLimited(1 << 20)).status, 0);

  if (runningUnderWine()) return;  // Linux devices and FIFOs
  std::string sample = std::string(TAVRENIK_FIXTURE_DIR) + "/sample";
  EXPECT_EQ(runTool({sample + "/sample.exe", "/dev/full"}, sample).status, 3);
  EXPECT_EQ(runTool({clean + "/app.exe", "/dev/full"}, clean).status, 3);
  EXPECT_EQ(runTool({clean + "/app.exe", "/dev/null"}, clean).status, 0);
  std::string fifo = makeTempDir() + "/fifo.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(runTool({clean + "/app.exe", fifo}, clean).status, 3);
}

// tvk_a.dll is found, then removed while tvk_b.dll, taken first, is still
// being scanned: its turn gives a map error. The removal waits for the tool
// to close tvk_b.dll after reading its machine, which follows tvk_a.dll's
// found line; tvk_b.dll's many names keep its scan going long after that.
TEST(Hardening, ModuleRemovedBetweenItsFoundLineAndItsScan) {
  // Enough that the scan outlasts the remover's wake-up even with each folder
  // listed once per run.
  constexpr int kSlowScanNames = 1500;
  std::string dir = makeTempDir();
  writeImage(dir + "/app.exe", {"tvk_a.dll", "tvk_b.dll"}, false);
  writeImage(dir + "/tvk_a.dll", {});
  writeImage(dir + "/tvk_b.dll", missingNames(kSlowScanNames));

  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (dir + "/tvk_b.dll").c_str(), IN_CLOSE_NOWRITE), 0);
  std::thread remover([&] {
    pollfd ready{watch, POLLIN, 0};
    poll(&ready, 1, 30000);
    fs::remove(dir + "/tvk_a.dll");
  });
  ToolResult run = runTool({toolPath(dir + "/app.exe"), toolPath(dir + "/out.log")}, dir);
  remover.join();
  close(watch);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(maskTimestamps(readFile(dir + "/out.log")),
            expandReport("\n[{TS}] ===== tavrenik =====\n"
                         "Target: {D}/app.exe\n"
                         "ExeDir: {D}\n"
                         "EXE Machine: x64\n"
                         "\n[MOD] {D}/app.exe (Machine x64)\n"
                         "  [FOUND] tvk_a.dll -> {D}/tvk_a.dll (Machine x64)\n"
                         "  [FOUND] tvk_b.dll -> {D}/tvk_b.dll (Machine x64)\n"
                         "\n[MOD] {D}/tvk_b.dll (Machine x64)\n" +
                             missingLines(kSlowScanNames) +
                             "[ERR] cannot map: {D}/tvk_a.dll gle=2\n"
                             "\nSummary: missing=" + std::to_string(kSlowScanNames) + " archMismatch=0 scannedModules=3\n"
                             "===== end tavrenik =====\n",
                         dir));
}

}  // namespace
