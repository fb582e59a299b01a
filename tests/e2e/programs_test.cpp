// Whole programs: the bundled sample folder, the tool itself, and a large
// real folder made of Wine's own x86-64 modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/e2e/tool_runner.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace {

const std::string kWineModules = TAVRENIK_WINE_DLL_DIR;

std::string runForReport(const std::string& target, int& status) {
  std::string log = makeTempDir() + "/run.log";
  ToolResult run = runTool({toolPath(target), toolPath(log)}, fs::path(target).parent_path().string());
  status = run.status;
  return maskTimestamps(readFile(log));
}

// KERNEL32 and USER32 are Wine's own on both builds (the Linux test build's
// system directory holds copies), so their versions are those of Debian 12's
// Wine 8. The status is 1 for three reasons: a missing DLL, a DLL of another
// machine, and one that is not an image.
TEST(Programs, SampleFolder) {
  std::string dir = std::string(TAVRENIK_FIXTURE_DIR) + "/sample";
  int status = -1;
  std::string report = runForReport(dir + "/sample.exe", status);
  EXPECT_EQ(status, 1);
  const char* kernel = "{S}/KERNEL32.dll (ver 10.0.18362.1350) (Machine x64)\n";
  EXPECT_EQ(report,
            expandReport(std::string("\n[{TS}] ===== tavrenik =====\n"
                                     "Target: {D}/sample.exe\n"
                                     "ExeDir: {D}\n"
                                     "EXE Machine: x64\n"
                                     "\n[MOD] {D}/sample.exe (Machine x64)\n"
                                     "  [FOUND] KERNEL32.dll -> ") + kernel +
                             "  [FOUND] SampleCore.DLL -> {D}/SampleCore.DLL (ver 1.4.2.0) (Machine x64)\n"
                             "  [SKIP] api-ms-win-core-synch-l1-2-0.dll (api-set)\n"
                             "  [MISSING] samplecodec.dll\n"
                             "  [FOUND] samplelegacy.dll -> {D}/samplelegacy.dll (ver 0.9.0.3) (Machine x86)  [ARCH-MISMATCH vs EXE]\n"
                             "  [FOUND] USER32.dll -> {S}/USER32.dll (ver 5.1.2600.2180) (Machine x64)\n"
                             "  [FOUND] sampleplugin.dll -> {D}/sampleplugin.dll (ver 2.0.1.7) (Machine x64)\n"
                             "\n[MOD] {D}/sampleplugin.dll (Machine x64)\n"
                             "  [FOUND] notanimage.dll -> {D}/notanimage.dll (Machine 0x0000)\n"
                             "  [FOUND] samplecore.dll -> {D}/samplecore.dll (ver 1.4.2.0) (Machine x64)\n"
                             "  [FOUND] KERNEL32.dll -> " + kernel +
                             "\n[MOD] {D}/samplecore.dll (Machine x64)\n"
                             "  [FOUND] samplemath.dll -> {D}/samplemath.dll (Machine x64)\n"
                             "  [FOUND] KERNEL32.dll -> " + kernel +
                             "\n[MOD] {D}/samplemath.dll (Machine x64)\n"
                             "[ERR] cannot map: {D}/notanimage.dll gle=193\n"
                             "\n[MOD] {D}/samplelegacy.dll (Machine x86)\n"
                             "  [FOUND] KERNEL32.dll -> " + kernel +
                             "\nSummary: missing=1 archMismatch=1 scannedModules=6\n"
                             "===== end tavrenik =====\n",
                         dir));
}

TEST(Programs, TheWindowsToolFindsAllItsOwnDependencies) {
  if (!runningUnderWine()) GTEST_SKIP() << "checks tavrenik.exe itself";
  int status = -1;
  std::string report = runForReport(std::getenv("TAVRENIK_EXE"), status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report.find("[MISSING]"), std::string::npos) << report;
  EXPECT_NE(report.find("  [FOUND] KERNEL32.dll -> C:\\windows\\system32\\KERNEL32.dll"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Summary: missing=0 archMismatch=0 scannedModules=1\r\n"), std::string::npos)
      << report;
}

// The release exe's version resource, read by the tool's own version reader
// (natively by the Linux one, under Wine by Windows'), is the project's version.
TEST(Programs, TheWindowsToolsVersionIsTheProjectVersion) {
  const char* windowsExe = std::getenv(runningUnderWine() ? "TAVRENIK_EXE" : "TAVRENIK_WINDOWS_EXE");
  if (windowsExe == nullptr || *windowsExe == '\0') GTEST_SKIP() << "no Windows build given";
  std::string dir = makeTempDir();
  fs::copy_file(windowsExe, dir + "/tavrenik.exe");
  pe_builder::ImportSpec plan;
  plan.dll = false;
  plan.imports = {pe_builder::named("tavrenik.exe")};
  ASSERT_TRUE(pe_builder::writeFile(dir + "/app.exe", pe_builder::buildPe(pe_builder::importImage(plan))));
  int status = -1;  // the tool's own imports may be missing from the test system directory
  std::string report = runForReport(dir + "/app.exe", status);
  std::string found = expandReport("  [FOUND] tavrenik.exe -> {D}/tavrenik.exe (ver " TAVRENIK_VERSION
                                   ".0) (Machine x64)\n",
                                   dir);
  EXPECT_NE(report.find(found), std::string::npos) << report;
}

// Every module of the folder is beside the target, so everything the target
// leads to is followed.
TEST(Programs, LargeRealFolder) {
  if (!fs::exists(kWineModules + "/notepad.exe")) GTEST_SKIP() << "no Wine modules here";
  std::string dir = makeTempDir() + "/wine";
  fs::create_directory(dir);
  for (const fs::directory_entry& entry : fs::directory_iterator(kWineModules)) {
    fs::create_symlink(entry.path(), dir + "/" + entry.path().filename().string());
  }
  int status = -1;
  std::string report = runForReport(dir + "/winecfg.exe", status);
  std::smatch summary;
  static const std::regex form(
      "\r\nSummary: missing=(\\d+) archMismatch=(\\d+) scannedModules=(\\d+)\r\n"
      "===== end tavrenik =====\r\n$");
  ASSERT_TRUE(std::regex_search(report, summary, form)) << report.substr(0, 2000);
  bool unreadable = report.find("[ERR] cannot map: ") != std::string::npos ||
                    std::regex_search(report, std::regex(R"(\[FOUND\] .* \(Machine 0x0000\)\r\n)"));
  bool clean = summary[1] == "0" && summary[2] == "0" && !unreadable;
  EXPECT_EQ(status, clean ? 0 : 1);
  EXPECT_GT(std::stoi(summary[3]), 20);
  EXPECT_EQ(std::count(report.begin(), report.end(), '['),
            std::count(report.begin(), report.end(), ']'));
}

}  // namespace
