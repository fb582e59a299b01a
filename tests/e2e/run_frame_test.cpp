// The run frame end to end: arguments, the log file, the target checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "tests/e2e/program_folder.h"
#include "tests/e2e/tool_runner.h"

namespace fs = std::filesystem;

namespace {

// The report for a target that does not exist: banner, target line and error, with no ExeDir line.
// notFoundReport fills in the single %s.
const char kNotFoundReport[] =
    "\n[{TS}] ===== tavrenik =====\n"
    "Target: {D}/%s\n"
    "[ERR] EXE not found\n";

std::string notFoundReport(const std::string& dir, const std::string& name) {
  std::string text = kNotFoundReport;
  text.replace(text.find("%s"), 2, name);
  return expandReport(text, dir);
}

TEST(RunFrame, TargetThatIsMissingOrADirectoryEndsWithStatus4) {
  for (std::string name : {"nothing.exe", "folder.exe"}) {
    SCOPED_TRACE(name);
    std::string dir = makeTempDir();
    // folder.exe is created on every pass, so a directory named like the target gets the same
    // status 4 as a name with nothing behind it.
    fs::create_directory(dir + "/folder.exe");
    ToolResult run = runTool({toolPath(dir + "/" + name), toolPath(dir + "/out.log")}, dir);
    EXPECT_EQ(run.status, 4);
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_EQ(maskTimestamps(readFile(dir + "/out.log")), notFoundReport(dir, name));
  }
}

TEST(RunFrame, LogThatCannotBeOpenedEndsWithStatus3AndChangesNothing) {
  std::string dir = makeTempDir();
  // The target exists, so status 3 can only come from the log.
  writeFile(dir + "/app.exe", "not an image");
  fs::create_directory(dir + "/logdir");
  // Two logs that cannot be opened: one whose parent directory does not exist, and one whose path
  // is a directory.
  for (std::string log : {dir + "/missing/out.log", dir + "/logdir"}) {
    SCOPED_TRACE(log);
    ToolResult run = runTool({toolPath(dir + "/app.exe"), toolPath(log)}, dir);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.stdoutText + run.stderrText, "");
  }
  // The tool creates neither the missing parent nor any file inside the directory it was given as
  // a log.
  EXPECT_FALSE(fs::exists(dir + "/missing"));
  EXPECT_TRUE(fs::is_empty(dir + "/logdir"));
}

TEST(RunFrame, NewLogStartsWithLineBreakAndTimestampAndExistingContentIsKept) {
  std::string dir = makeTempDir();
  std::string log = dir + "/out.log";
  // a.exe does not exist, so this run writes the short not-found report.
  runTool({toolPath(dir + "/a.exe"), toolPath(log)}, dir);
  std::string first = readFile(log);
  ASSERT_GE(first.size(), 26u);
  EXPECT_EQ(first.substr(0, 3), "\r\n[");
  // The line break takes 3 characters and the timestamp 23, so the closing bracket sits at index 3
  // + 23 = 26.
  EXPECT_EQ(first.substr(26, 2), "] ");  // 23 characters of timestamp

  // The earlier content ends without a line break. The next report still opens with its own break,
  // and the earlier bytes stay exactly as they were.
  writeFile(log, first + "a line without break");
  runTool({toolPath(dir + "/b.exe"), toolPath(log)}, dir);
  EXPECT_EQ(maskTimestamps(readFile(log)),
            notFoundReport(dir, "a.exe") + "a line without break" + notFoundReport(dir, "b.exe"));
}

TEST(RunFrame, RelativeTargetIsResolvedAndExtraArgumentsAreIgnored) {
  std::string dir = makeTempDir();
  fs::create_directory(dir + "/sub");
  // The relative target is resolved against the working directory, and "sub/.." is collapsed, so
  // the report names {D}/x.exe. Arguments after the log are ignored.
  ToolResult run = runTool({"sub/../x.exe", "out.log", "extra", "more"}, dir);
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(maskTimestamps(readFile(dir + "/out.log")), notFoundReport(dir, "x.exe"));
  // An ignored argument must not be treated as a log path and created.
  EXPECT_FALSE(fs::exists(dir + "/extra"));
}

TEST(RunFrame, ExistingTargetGetsItsDirectoryLine) {
  std::string dir = makeTempDir();
  // Two bytes are enough for the file to exist. Only the first three report lines are compared, so
  // what the tool says about the content does not matter here.
  writeFile(dir + "/app.exe", "MZ");
  runTool({toolPath(dir + "/app.exe"), toolPath(dir + "/out.log")}, dir);
  std::string report = maskTimestamps(readFile(dir + "/out.log"));
  std::string head = expandReport("\n[{TS}] ===== tavrenik =====\nTarget: {D}/app.exe\nExeDir: {D}\n", dir);
  EXPECT_EQ(report.substr(0, head.size()), head);
}

// A target in a root directory: the directory line keeps the root's own
// separator ("D:" alone would be the current directory of drive D, and "" the
// current one), and modules are looked for in the root. Under Wine the root
// is a drive and a network share mapped in the prefix; on Linux it is "/",
// where everything lies, so everything found is followed.
TEST(RunFrame, TargetInARootDirectoryKeepsTheRootsSeparator) {
  // One root to run from. Under Wine, device is what the prefix maps to the test folder; on Linux
  // it is empty and the root is "/" itself.
  struct Root {
    std::string device;  // what the Wine prefix maps to the folder
    std::string shown;   // the root as the tool sees it
  };
  std::vector<Root> roots;
  if (runningUnderWine()) {
    std::string drive = unusedDosDrive();
    // A drive such as "t:" is shown as "T:\". The share is mapped through the device path
    // unc/tvkserver/share.
    roots = {{drive, std::string(1, static_cast<char>(drive[0] - 'a' + 'A')) + ":\\"},
             {"unc/tvkserver/share", "\\\\tvkserver\\share\\"}};
  } else if (access("/", W_OK) == 0) {
    roots = {{"", "/"}};
  } else {
    GTEST_SKIP() << "the root directory is not writable here";
  }
  for (const Root& root : roots) {
    SCOPED_TRACE(root.shown);
    // Linux: a target of our own in "/", importing a DLL that the default
    // search finds in the current directory.
    std::string folder = makeTempDir();
    std::string cwd = makeTempDir();
    // The process id keeps targets from separate test processes apart in the shared "/".
    std::string name = "tvk_root_" + std::to_string(getpid()) + ".exe";
    // On Linux the target goes into "/" and its DLL into the working directory, where the default
    // search finds it. Under Wine both go into the folder that is mapped as the root.
    std::string targetDir = root.device.empty() ? "/" : folder + "/";
    std::string depDir = root.device.empty() ? cwd + "/" : folder + "/";
    // expandReport does not know {C}, so it is replaced by hand further down.
    std::string depShown = root.device.empty() ? "{C}/tvk_rootdep.dll" : root.shown + "tvk_rootdep.dll";
    writeImage(targetDir + name, {"tvk_rootdep.dll"}, {}, kX64, false);
    writeImage(depDir + "tvk_rootdep.dll", {});
    std::unique_ptr<ScopedDosDevice> mapped;
    // The mapping exists only for Wine roots and is undone when the pointer is destroyed at the
    // end of the pass, after the run.
    if (!root.device.empty()) mapped = std::make_unique<ScopedDosDevice>(root.device, folder);

    std::string log = makeTempDir() + "/root.log";
    ToolResult run = runTool({root.shown + name, toolPath(log)}, cwd);
    // The target is removed straight after the run, before any check, so a failed expectation does
    // not leave it in "/".
    if (root.device.empty()) fs::remove("/" + name);
    EXPECT_EQ(run.status, 0);
    std::string expected = "\n[{TS}] ===== tavrenik =====\n"
                           "Target: " + root.shown + name + "\n"
                           "ExeDir: " + root.shown + "\n"
                           "EXE Machine: x64\n"
                           "\n[MOD] " + root.shown + name + " (Machine x64)\n"
                           "  [FOUND] tvk_rootdep.dll -> " + depShown + " (Machine x64)\n"
                           "\n[MOD] " + depShown + " (Machine x64)\n"
                           "\nSummary: missing=0 archMismatch=0 scannedModules=2\n"
                           "===== end tavrenik =====\n";
    // Each {C} becomes the working directory with '/' separators. It only appears in the Linux
    // case, where that is the tool's own view.
    size_t cwdAt = expected.find("{C}");
    while (cwdAt != std::string::npos) {
      expected.replace(cwdAt, 3, cwd);
      cwdAt = expected.find("{C}");
    }
    // No {D} is left at this point; expandReport is still needed to turn each line break into CR
    // LF.
    EXPECT_EQ(maskTimestamps(readFile(log)), expandReport(expected, folder));
  }
}

TEST(RunFrame, LatinOneCharactersAreOneByteAndOthersBecomeQuestionMarks) {
  std::string dir = makeTempDir();
  // "é" is U+00E9; "ж" (U+0436) has no one-byte form.
  ToolResult run = runTool({toolPath(dir + "/caf\xC3\xA9-\xD0\xB6.exe"), toolPath(dir + "/out.log")}, dir);
  EXPECT_EQ(run.status, 4);
  // The log holds é as the single Latin-1 byte 0xE9 and ж as one '?', though each took two bytes
  // in the UTF-8 argument.
  EXPECT_EQ(maskTimestamps(readFile(dir + "/out.log")), notFoundReport(dir, "caf\xE9-?.exe"));
}

TEST(RunFrame, WithoutTargetPrintsUsageAndExits2) {
  std::string dir = makeTempDir();
  // No arguments at all, not even a target.
  ToolResult run = runTool({}, dir);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.stdoutText, "");
  EXPECT_NE(run.stderrText.find("usage: tavrenik TARGET [LOG]"), std::string::npos);
}

TEST(RunFrame, DefaultLogUnderWine) {
  if (!runningUnderWine()) GTEST_SKIP() << "the Linux default log lives in the user's home";
  const char* prefix = std::getenv("WINEPREFIX");
  ASSERT_NE(prefix, nullptr);
  // The same path that defaultLogPath gives under Wine.
  std::string log = std::string(prefix) + "/drive_c/users/Public/kestrovane-deps.log";
  std::string before = readFile(log);
  std::string dir = makeTempDir();
  EXPECT_EQ(runTool({toolPath(dir + "/only-target.exe")}, dir).status, 4);
  std::string after = readFile(log);
  ASSERT_GT(after.size(), before.size());
  // The run appends: what was in the log before must stay unchanged as a prefix, with exactly one
  // new report after it.
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(maskTimestamps(after.substr(before.size())), notFoundReport(dir, "only-target.exe"));
}

// Natively the default log is the user's own; the unit tests show the
// refusal there.
TEST(RunFrame, DefaultLogWithASecondHardLinkIsRefusedUnderWine) {
  if (!runningUnderWine()) GTEST_SKIP() << "the Linux default log lives in the user's home";
  const std::string log = defaultLogPath();
  // The log must exist before a hard link to it can be made.
  if (!std::filesystem::exists(log)) writeFile(log, "");
  const std::string before = readFile(log);
  std::string dir = makeTempDir();
  // This second name raises the log's link count to 2, so the tool must refuse to append and end
  // with status 3.
  std::filesystem::create_hard_link(log, dir + "/planted.log");
  ToolResult run = runTool({toolPath(dir + "/only-target.exe")}, dir);
  // The extra link is removed before the checks, so the shared default log is left with a single
  // name even when a check fails.
  std::filesystem::remove(dir + "/planted.log");
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(readFile(log), before);
}

}  // namespace
