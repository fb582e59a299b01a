// The dependency walk end to end, on program folders written by the tests.
// Expected reports are written out in full: {D} is the folder, {S} the
// system directory, both as the tool sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "tests/e2e/program_folder.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace {

// One run on a program folder: what is written in it, where the run starts,
// and the whole report it gives.
struct WalkCase {
  const char* name;
  void (*make)(const std::string& dir);  // writes the folder's files
  int status;
  std::string body;  // from the EXE machine line to the summary line
  const char* cwd = "";  // from the folder's parent; empty: the folder itself
};

// A folder beside the program folder, `name` under the same parent.
std::string besideProgram(const std::string& dir, const std::string& name) {
  return fs::path(dir).parent_path().string() + "/" + name;
}

const std::string kCut(259, 'n');

const WalkCase kWalkCases[] = {
    {"TargetThatIsNotAnImage",
     [](const std::string& dir) { writeFile(dir + "/app.exe", "just text\n"); },
     1,  // a module that cannot be loaded
     "EXE Machine: 0x0000\n"
     "[ERR] cannot map: {D}/app.exe gle=193\n"
     "\nSummary: missing=0 archMismatch=0 scannedModules=1\n"},

    {"EverythingFoundOrSkippedGivesStatus0",
     [](const std::string& dir) {
       writeTarget(dir, {"tvk_a.dll", "API-MS-Win-Core-Synch-L1-2-0.dll", "Ext-MS-Win-x.dll"}, {"KERNEL32.dll"});
       writeImage(dir + "/tvk_a.dll", {});
     },
     0,
     "EXE Machine: x64\n"
     "\n[MOD] {D}/app.exe (Machine x64)\n"
     "  [FOUND] tvk_a.dll -> {D}/tvk_a.dll (Machine x64)\n"
     "  [SKIP] API-MS-Win-Core-Synch-L1-2-0.dll (api-set)\n"
     "  [SKIP] Ext-MS-Win-x.dll (api-set)\n"
     "  [FOUND] KERNEL32.dll -> {S}/KERNEL32.dll (ver 10.0.18362.1350) (Machine x64)\n"
     "\n[MOD] {D}/tvk_a.dll (Machine x64)\n"
     "\nSummary: missing=0 archMismatch=0 scannedModules=2\n"},

    {"MissingAndMismatchedModulesGiveStatus1",
     [](const std::string& dir) {
       writeTarget(dir, {"tvk_old.dll"});
       writeImage(dir + "/tvk_old.dll", {"tvk_gone.dll"}, {}, kX86);
     },
     1,
     "EXE Machine: x64\n"
     "\n[MOD] {D}/app.exe (Machine x64)\n"
     "  [FOUND] tvk_old.dll -> {D}/tvk_old.dll (Machine x86)  [ARCH-MISMATCH vs EXE]\n"
     "\n[MOD] {D}/tvk_old.dll (Machine x86)\n"
     "  [MISSING] tvk_gone.dll\n"
     "\nSummary: missing=1 archMismatch=1 scannedModules=2\n"},

    // Repeats within one module are folded on A-Z only; each module reports
    // its own missing names, and the counts follow the lines.
    {"NamesAreReportedOncePerModuleAsFirstSpelled",
     [](const std::string& dir) {
       // "\xC3\xA9" is é and "\xC3\x89" É: they differ outside A-Z.
       writeTarget(dir, {"Tvk_Twice.DLL", "tvk_b.dll", "caf\xC3\xA9.dll", "caf\xC3\x89.dll", "TVK_B.DLL"},
                   {"tvk_twice.dll"});
       writeImage(dir + "/tvk_b.dll", {"TVK_TWICE.dll"});
     },
     1,
     "EXE Machine: x64\n"
     "\n[MOD] {D}/app.exe (Machine x64)\n"
     "  [MISSING] Tvk_Twice.DLL\n"
     "  [FOUND] tvk_b.dll -> {D}/tvk_b.dll (Machine x64)\n"
     "  [MISSING] caf\xE9.dll\n"
     "  [MISSING] caf\xC9.dll\n"
     "\n[MOD] {D}/tvk_b.dll (Machine x64)\n"
     "  [MISSING] TVK_TWICE.dll\n"
     "\nSummary: missing=4 archMismatch=0 scannedModules=2\n"},

    // A name longer than any path can hold is missing without a search,
    // shown cut; names that differ only past the cut are one name.
    {"NamesLongerThanAPathCanHoldAreMissingAndCut",
     [](const std::string& dir) {
       writeTarget(dir, {kCut + "1.dll", kCut + "2.dll", "tvk_b.dll"});
       writeImage(dir + "/tvk_b.dll", {});
     },
     1,
     "EXE Machine: x64\n"
     "\n[MOD] {D}/app.exe (Machine x64)\n"
     "  [MISSING] " + kCut + "...\n"
     "  [FOUND] tvk_b.dll -> {D}/tvk_b.dll (Machine x64)\n"
     "\n[MOD] {D}/tvk_b.dll (Machine x64)\n"
     "\nSummary: missing=1 archMismatch=0 scannedModules=2\n"},

    // A file is scanned once whatever path leads to it: a symbolic or a hard
    // link to a scanned module is dropped like a visited one.
    {"AFileIsScannedOnceUnderEverySpellingOfItsPath",
     [](const std::string& dir) {
       writeTarget(dir, {"tvk_a.dll", "tvk_soft.dll", "tvk_hard.dll"});
       writeImage(dir + "/tvk_a.dll", {"tvk_gone.dll"});
       fs::create_symlink("tvk_a.dll", dir + "/tvk_soft.dll");
       fs::create_hard_link(dir + "/tvk_a.dll", dir + "/tvk_hard.dll");
     },
     1,
     "EXE Machine: x64\n"
     "\n[MOD] {D}/app.exe (Machine x64)\n"
     "  [FOUND] tvk_a.dll -> {D}/tvk_a.dll (Machine x64)\n"
     "  [FOUND] tvk_soft.dll -> {D}/tvk_soft.dll (Machine x64)\n"
     "  [FOUND] tvk_hard.dll -> {D}/tvk_hard.dll (Machine x64)\n"
     "\n[MOD] {D}/tvk_hard.dll (Machine x64)\n"
     "  [MISSING] tvk_gone.dll\n"
     "\nSummary: missing=1 archMismatch=0 scannedModules=2\n"},

    // The stack takes the last pushed first; a module is scanned once however
    // often it is found.
    {"ModulesAreScannedOnceInStackOrder",
     [](const std::string& dir) {
       writeTarget(dir, {"tvk_a.dll", "tvk_b.dll"});
       writeImage(dir + "/tvk_a.dll", {"tvk_b.dll"});
       writeImage(dir + "/tvk_b.dll", {"TVK_A.dll"});
     },
     0,
     "EXE Machine: x64\n"
     "\n[MOD] {D}/app.exe (Machine x64)\n"
     "  [FOUND] tvk_a.dll -> {D}/tvk_a.dll (Machine x64)\n"
     "  [FOUND] tvk_b.dll -> {D}/tvk_b.dll (Machine x64)\n"
     "\n[MOD] {D}/tvk_b.dll (Machine x64)\n"
     "  [FOUND] TVK_A.dll -> {D}/TVK_A.dll (Machine x64)\n"
     "\n[MOD] {D}/TVK_A.dll (Machine x64)\n"
     "  [FOUND] tvk_b.dll -> {D}/tvk_b.dll (Machine x64)\n"
     "\nSummary: missing=0 archMismatch=0 scannedModules=3\n"},

    // A located file that is not an image: machine 0x0000 and no tag on its
    // found line, then its map error when it is taken, and the run fails.
    {"LocatedFileThatCannotBeMapped",
     [](const std::string& dir) {
       writeTarget(dir, {"tvk_text.dll"});
       writeFile(dir + "/tvk_text.dll", "not an image");
     },
     1,
     "EXE Machine: x64\n"
     "\n[MOD] {D}/app.exe (Machine x64)\n"
     "  [FOUND] tvk_text.dll -> {D}/tvk_text.dll (Machine 0x0000)\n"
     "[ERR] cannot map: {D}/tvk_text.dll gle=193\n"
     "\nSummary: missing=0 archMismatch=0 scannedModules=2\n"},

    // The default search covers the current directory. A module found there
    // is followed when its path begins with the EXE directory's: a
    // subdirectory, or a sibling whose name extends the EXE directory's name.
    // Its own names are still searched from the EXE directory.
    {"ModuleFoundByTheDefaultSearchInASubdirectoryIsFollowed",
     [](const std::string& dir) {
       fs::create_directories(dir + "/sub");
       writeTarget(dir, {"tvk_far.dll"});
       writeImage(dir + "/sub/tvk_far.dll", {"tvk_near.dll", "tvk_beside.dll"});
       writeImage(dir + "/tvk_near.dll", {});
       writeImage(dir + "/sub/tvk_beside.dll", {});
     },
     0,
     "EXE Machine: x64\n"
     "\n[MOD] {D}/app.exe (Machine x64)\n"
     "  [FOUND] tvk_far.dll -> {D}/sub/tvk_far.dll (Machine x64)\n"
     "\n[MOD] {D}/sub/tvk_far.dll (Machine x64)\n"
     "  [FOUND] tvk_near.dll -> {D}/tvk_near.dll (Machine x64)\n"
     "  [FOUND] tvk_beside.dll -> {D}/sub/tvk_beside.dll (Machine x64)\n"
     "\n[MOD] {D}/sub/tvk_beside.dll (Machine x64)\n"
     "\n[MOD] {D}/tvk_near.dll (Machine x64)\n"
     "\nSummary: missing=0 archMismatch=0 scannedModules=4\n",
     "prog/sub"},
    {"ModuleFoundByTheDefaultSearchInASiblingExtendingTheNameIsFollowed",
     [](const std::string& dir) {
       const std::string sibling = besideProgram(dir, "program");
       fs::create_directories(sibling);
       writeTarget(dir, {"tvk_far.dll"});
       writeImage(sibling + "/tvk_far.dll", {"tvk_near.dll", "tvk_beside.dll"});
       writeImage(dir + "/tvk_near.dll", {});
       writeImage(sibling + "/tvk_beside.dll", {});
     },
     0,
     "EXE Machine: x64\n"
     "\n[MOD] {D}/app.exe (Machine x64)\n"
     "  [FOUND] tvk_far.dll -> {D}ram/tvk_far.dll (Machine x64)\n"
     "\n[MOD] {D}ram/tvk_far.dll (Machine x64)\n"
     "  [FOUND] tvk_near.dll -> {D}/tvk_near.dll (Machine x64)\n"
     "  [FOUND] tvk_beside.dll -> {D}ram/tvk_beside.dll (Machine x64)\n"
     "\n[MOD] {D}ram/tvk_beside.dll (Machine x64)\n"
     "\n[MOD] {D}/tvk_near.dll (Machine x64)\n"
     "\nSummary: missing=0 archMismatch=0 scannedModules=4\n",
     "program"},

    // Whatever cannot be loaded fails the run, though the summary counts only
    // missing and mismatched names: a map-error line, or a found line without
    // a machine.
    {"EmptyTargetCannotBeLoaded", [](const std::string& dir) { writeFile(dir + "/app.exe", ""); }, 1,
     "EXE Machine: 0x0000\n"
     "[ERR] cannot map: {D}/app.exe gle=193\n"
     "\nSummary: missing=0 archMismatch=0 scannedModules=1\n"},
    // Cut short inside its headers, its machine is still read.
    {"DllCutShortInsideItsHeadersCannotBeLoaded",
     [](const std::string& dir) {
       writeTarget(dir, {"tvk_cut.dll"});
       writeImage(dir + "/tvk_cut.dll", {});
       fs::resize_file(dir + "/tvk_cut.dll", 0x100);
     },
     1,
     "EXE Machine: x64\n"
     "\n[MOD] {D}/app.exe (Machine x64)\n"
     "  [FOUND] tvk_cut.dll -> {D}/tvk_cut.dll (Machine x64)\n"
     "[ERR] cannot map: {D}/tvk_cut.dll gle=193\n"
     "\nSummary: missing=0 archMismatch=0 scannedModules=2\n"},
    // An empty file in the system directory, never scanned.
    {"EmptySystemFileCannotBeLoaded", [](const std::string& dir) { writeTarget(dir, {"tvk_sysonly.dll"}); }, 1,
     "EXE Machine: x64\n"
     "\n[MOD] {D}/app.exe (Machine x64)\n"
     "  [FOUND] tvk_sysonly.dll -> {S}/tvk_sysonly.dll (Machine 0x0000)\n"
     "\nSummary: missing=0 archMismatch=0 scannedModules=1\n"},

    // Targets x64 Windows does not map as images: their machine line is read
    // from their headers, and they cannot be scanned, on both builds.
    {"Arm64TargetCannotBeMapped",
     [](const std::string& dir) {
       writeTarget(dir, {"tvk_x64.dll"}, {}, 0xAA64);
       writeImage(dir + "/tvk_x64.dll", {});
     },
     1,
     "EXE Machine: ARM64\n"
     "[ERR] cannot map: {D}/app.exe gle=193\n"
     "\nSummary: missing=0 archMismatch=0 scannedModules=1\n"},
    {"TargetWithoutMachineCannotBeMapped",
     [](const std::string& dir) {
       writeTarget(dir, {"tvk_old.dll"}, {}, 0);
       writeImage(dir + "/tvk_old.dll", {}, {}, kX86);
     },
     1,
     "EXE Machine: 0x0000\n"
     "[ERR] cannot map: {D}/app.exe gle=193\n"
     "\nSummary: missing=0 archMismatch=0 scannedModules=1\n"},
};

class WalkReport : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkReport, IsTheWholeExpectedReport) {
  const WalkCase& c = GetParam();
  std::string dir = makeProgramDir();
  c.make(dir);
  if (HasFatalFailure()) return;
  WalkRun run = runOn(dir, "app.exe", *c.cwd == '\0' ? "" : besideProgram(dir, c.cwd));
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.report, expandReport(header() + c.body + "===== end tavrenik =====\n", dir));
}

INSTANTIATE_TEST_SUITE_P(Walk, WalkReport, testing::ValuesIn(kWalkCases),
                         [](const testing::TestParamInfo<WalkCase>& run) { return std::string(run.param.name); });

// Linux names that are not UTF-8 reach the system as the same bytes and are
// shown with '?' for each byte that is not; two logs whose names differ in
// such bytes stay two files. (Wine makes its own names of such bytes.)
TEST(Walk, NamesThatAreNotUtf8KeepTheirBytesOnLinux) {
  if (runningUnderWine()) GTEST_SKIP() << "Linux names only";
  std::string dir = makeProgramDir("prog\xE9");
  writeImage(dir + "/caf\xE9.exe", {"tvk_a.dll"}, {}, kX64, false);
  writeImage(dir + "/tvk_a.dll", {});
  for (const char* log : {"/../a\xFF.log", "/../a\xFE.log"}) {
    ToolResult result = runTool({dir + "/caf\xE9.exe", dir + log}, dir);
    EXPECT_EQ(result.status, 0) << log;
  }
  const std::string shown = dir.substr(0, dir.size() - 1) + "?";
  const std::string report = expandReport(header("caf?.exe") +
                                              "EXE Machine: x64\n"
                                              "\n[MOD] {D}/caf?.exe (Machine x64)\n"
                                              "  [FOUND] tvk_a.dll -> {D}/tvk_a.dll (Machine x64)\n"
                                              "\n[MOD] {D}/tvk_a.dll (Machine x64)\n"
                                              "\nSummary: missing=0 archMismatch=0 scannedModules=2\n"
                                              "===== end tavrenik =====\n",
                                          shown);
  EXPECT_EQ(maskTimestamps(readFile(dir + "/../a\xFF.log")), report);
  EXPECT_EQ(maskTimestamps(readFile(dir + "/../a\xFE.log")), report);
}

// Reports larger than the log's buffer, from runs at the same time, land in
// the log whole, one after another.
TEST(Walk, ConcurrentLargeReportsDoNotInterleave) {
  std::string dir = makeProgramDir();
  // Names too long to be searched for keep the runs short.
  constexpr int kNames = 4500;
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) names.push_back(std::to_string(100000 + i) + std::string(300, 'p'));
  writeTarget(dir, names);
  const std::string log = dir + "/../shared.log";
  constexpr int kRuns = 4;
  std::vector<std::future<ToolResult>> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.push_back(std::async(std::launch::async, [&] {
      return runTool({toolPath(dir + "/app.exe"), toolPath(log)}, dir);
    }));
  }
  for (auto& run : runs) EXPECT_EQ(run.get().status, 1);
  std::string one = header() + "EXE Machine: x64\n\n[MOD] {D}/app.exe (Machine x64)\n";
  for (const std::string& name : names) one += "  [MISSING] " + name.substr(0, 259) + "...\n";
  one += "\nSummary: missing=" + std::to_string(kNames) +
         " archMismatch=0 scannedModules=1\n===== end tavrenik =====\n";
  const std::string expected = expandReport(one, dir);
  ASSERT_GT(expected.size(), size_t{1} << 20);
  std::string all;
  for (int i = 0; i < kRuns; ++i) all += expected;
  EXPECT_TRUE(maskTimestamps(readFile(log)) == all) << "the reports interleave";
}

// Wine maps its own module in place of a program's file named like one
// (zlib1.dll, shlwapi.dll): under Wine the Windows build reports Wine's
// module, its version and its imports, where Windows and the Linux build
// report the file. Every other test names its images so that this never
// happens (writeImage checks it).
TEST(Walk, UnderWineAFileNamedLikeAWineModuleIsWinesOwn) {
  std::string dir = makeProgramDir();
  writeTarget(dir, {"shlwapi.dll"});
  pe_builder::ImportSpec plan;
  plan.imports = {pe_builder::named("tvk_gone.dll")};
  ASSERT_TRUE(pe_builder::writeFile(dir + "/shlwapi.dll", pe_builder::buildPe(pe_builder::importImage(plan))));
  ASSERT_TRUE(namedLikeAWineModule(dir + "/ShlWAPI.dll"));
  WalkRun run = runOn(dir);
  const std::string file = expandReport("  [FOUND] shlwapi.dll -> {D}/shlwapi.dll (Machine x64)\n"
                                        "\n[MOD] {D}/shlwapi.dll (Machine x64)\n  [MISSING] tvk_gone.dll\n",
                                        dir);
  if (runningUnderWine()) {
    EXPECT_EQ(run.report.find(file), std::string::npos) << run.report;
    EXPECT_NE(run.report.find(expandReport("  [FOUND] shlwapi.dll -> {D}/shlwapi.dll (ver ", dir)), std::string::npos)
        << run.report;
    EXPECT_EQ(run.report.find("tvk_gone.dll"), std::string::npos) << run.report;
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.report.find(file), std::string::npos) << run.report;
  }
}

// Windows maps only images of a machine it can run. A file it refuses still
// names its machine in its headers: the found line shows it, with the
// mismatch tag, on both builds alike.
TEST(Walk, ForeignMachinesAreNamedFromTheirHeaders) {
  // Found through the current directory, outside the EXE directory, so never
  // scanned: the report is the same on both builds.
  std::string parent = makeTempDir();
  fs::create_directories(parent + "/prog");
  fs::create_directories(parent + "/other");
  writeTarget(parent + "/prog", {"tvkarm64.dll", "tvk_armnt.dll"});
  fs::copy_file(std::string(TAVRENIK_FIXTURE_DIR) + "/images/tvkarm64.dll", parent + "/other/tvkarm64.dll");
  writeImage(parent + "/other/tvk_armnt.dll", {}, {}, 0x01C4);
  WalkRun found = runOn(parent + "/prog", "app.exe", parent + "/other");
  EXPECT_EQ(found.status, 1);
  EXPECT_EQ(found.report,
            expandReport("\n[{TS}] ===== tavrenik =====\n"
                         "Target: {D}/prog/app.exe\n"
                         "ExeDir: {D}/prog\n"
                         "EXE Machine: x64\n"
                         "\n[MOD] {D}/prog/app.exe (Machine x64)\n"
                         "  [FOUND] tvkarm64.dll -> {D}/other/tvkarm64.dll (Machine ARM64)  [ARCH-MISMATCH vs EXE]\n"
                         "  [FOUND] tvk_armnt.dll -> {D}/other/tvk_armnt.dll (Machine 0x01C4)  [ARCH-MISMATCH vs EXE]\n"
                         "\nSummary: missing=0 archMismatch=2 scannedModules=1\n"
                         "===== end tavrenik =====\n",
                         parent));
}

}  // namespace
