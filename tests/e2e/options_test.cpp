// The options end to end: what each changes in a run, what each leaves
// alone, and that none of them writes to the default log unless asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/e2e/tool_runner.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace {

// PE machine-type values written into the built images' headers: kX64 is writeImage's default, and
// kX86 makes the x86 copies whose selection the tests see as an arch mismatch against an x64
// program.
constexpr uint16_t kX64 = 0x8664;
constexpr uint16_t kX86 = 0x014C;

// Builds an import-only image at path, with one named import per entry of imports. Any machine but
// kX86 gets a PE32+ header, and the image is a DLL unless the path ends in ".exe". The ASSERT_TRUE
// returns only from this helper when the write fails, so the calling test still runs on and fails
// later on a missing file.
void writeImage(const std::string& path, const std::vector<std::string>& imports, uint16_t machine = kX64) {
  pe_builder::ImportSpec plan;
  plan.machine = machine;
  plan.pe32plus = machine != kX86;
  plan.dll = !path.ends_with(".exe");
  for (const std::string& name : imports) plan.imports.push_back(pe_builder::named(name));
  ASSERT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(pe_builder::importImage(plan))));
}

// The line end the tool writes to its console: CR LF when it runs under Wine, LF otherwise. Help,
// version and error text are matched against it exactly.
const char* lineEnd() { return runningUnderWine() ? "\r\n" : "\n"; }

// Report text as the log holds it, from UTF-8 with any line ends: one byte
// per character up to U+00FF, '?' beyond, CR LF.
std::string asLogBytes(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    // The sequence length comes from the lead byte alone: below 0x80 one byte, below 0xE0 two,
    // below 0xF0 three, otherwise four.
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The lead byte keeps its low 7 - length bits. For C3 A9, 0xC3 & 0x1F = 0x03, and the
    // continuation adds six bits: (0x03 << 6) | 0x29 = 0xE9, which is é. For D0 B6 the result is
    // 0x436, which is ж.
    uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    // The i + k bound stops at the end of the text when a sequence is cut short. i still moves on
    // by the full length, which ends the outer loop.
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    i += length;
    // Every CR is dropped and every LF is written as CR LF. LF-only and CR LF input therefore both
    // come out as CR LF, never as CR CR LF.
    if (code == '\r') continue;
    if (code == '\n') out += '\r';
    // é (0xE9) keeps one byte; ж (0x436) is above 0xFF and becomes '?'.
    out += code <= 0xFF ? static_cast<char>(code) : '?';
  }
  return out;
}

// The default log's content now, to show that a run left it alone.
struct DefaultLogWatch {
  // Read once, when the watch is built at the top of a test. The destructor compares the log at
  // the test's end, after every run in it.
  std::string before = readFile(defaultLogPath());
  ~DefaultLogWatch() { EXPECT_EQ(readFile(defaultLogPath()), before) << "the default log changed"; }
};

// The expected opening of a log for a target given relative to the run's directory. "prog/app.exe"
// gives "ExeDir: {D}/prog". A target with no folder would give "{D}/" with a trailing slash, where
// the report shows "{D}", so the double-dash test writes its header out in full.
std::string header(const std::string& target) {
  return "\n[{TS}] ===== tavrenik =====\nTarget: {D}/" + target + "\nExeDir: {D}/" +
         fs::path(target).parent_path().string() + "\n";
}

TEST(Options, HelpVersionAndFaultyCommandLinesTouchNoLog) {
  DefaultLogWatch watch;
  std::string dir = makeTempDir();
  // Neither path exists. --version and the faulty lines must create neither, which the emptiness
  // check at the end confirms.
  std::string app = toolPath(dir + "/app.exe"), log = toolPath(dir + "/out.log");

  ToolResult help = runTool({"--help"}, dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.stderrText, "");
  EXPECT_TRUE(help.stdoutText.starts_with(std::string("usage: tavrenik [OPTIONS] [--] TARGET [LOG]") + lineEnd()));
  // Each option line is searched for just after a line end, so it must begin a line of the help
  // text.
  for (const char* line : {"  --system-dir DIR ", "  --clean ", "  --stdout ", "  --json FILE ", "  --html FILE ", "Exit status"})
    EXPECT_NE(help.stdoutText.find(std::string(lineEnd()) + line), std::string::npos) << line;

  // --version wins even with a target and a log given: status 0, and the version line is the only
  // output.
  ToolResult version = runTool({"--version", app, log}, dir);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.stdoutText, std::string("tavrenik ") + TAVRENIK_VERSION + lineEnd());

  // Each case pairs a command line with its message. Every one must end with status 2, nothing on
  // stdout, and on stderr the message followed by the usage line.
  const std::vector<std::pair<std::vector<std::string>, std::string>> faults = {
      {{"--bogus", app, log}, "unknown option: --bogus"},
      {{"--exports", "--exports", app, log}, "option given twice: --exports"},
      {{"--system-dir"}, "option --system-dir needs a value"},
      {{"--json", "--stdout", app}, "option --json needs a value"},
      {{"--clean"}, "no TARGET given"},
      {{"--stdout", "--json", "-", app}, "--json cannot be combined with --stdout"},
      {{"--stdout", app, log}, "--stdout writes no log, but LOG was given: " + log},
  };
  for (const auto& [args, message] : faults) {
    SCOPED_TRACE(message);
    ToolResult run = runTool(args, dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.stdoutText, "");
    EXPECT_EQ(run.stderrText, "tavrenik: " + message + lineEnd() + "usage: tavrenik [OPTIONS] [--] TARGET [LOG]" +
                                  lineEnd());
  }
  // None of the runs above may leave a log, a document or a temporary file in the folder.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(Options, DoubleDashEndsThemAndAfterTargetTheyAreArguments) {
  std::string dir = makeTempDir();
  writeFile(dir + "/--odd.exe", "text");
  // A text file as the target: checked, and it cannot be loaded (status 1).
  EXPECT_EQ(runTool({"--", toolPath(dir + "/--odd.exe"), "a.log"}, dir).status, 1);
  // Without "--", a leading "--odd.exe" is read as an unknown option: status 2 and no log.
  EXPECT_EQ(runTool({"--odd.exe", "b.log", "--clean"}, dir).status, 2);  // an unknown option
  // After the target, words such as --clean and --bogus are taken as plain arguments. The run
  // checks the text file as before and writes b.log.
  EXPECT_EQ(runTool({toolPath(dir + "/--odd.exe"), "b.log", "--clean", "--bogus"}, dir).status, 1);
  std::string report = maskTimestamps(readFile(dir + "/a.log"));
  EXPECT_EQ(report, expandReport("\n[{TS}] ===== tavrenik =====\nTarget: {D}/--odd.exe\nExeDir: {D}\n"
                                 "EXE Machine: 0x0000\n[ERR] cannot map: {D}/--odd.exe gle=193\n"
                                 "\nSummary: missing=0 archMismatch=0 scannedModules=1\n"
                                 "===== end tavrenik =====\n",
                                 dir));
  // b.log equals a.log and so has no "Options:" line, which shows --clean after the target was not
  // applied.
  EXPECT_EQ(maskTimestamps(readFile(dir + "/b.log")), report);
}

// Arguments swapped, or an option this tavrenik does not know read as a
// target: the report would land in a program and break it.
TEST(Options, ExecutableImageIsNeverWrittenTo) {
  std::string dir = makeTempDir();
  writeImage(dir + "/app.exe", {});
  // Logs holding "M", "mz" and "MZ". Only the last begins with the two-byte image signature, and
  // only it must be refused as a log.
  writeFile(dir + "/m.log", "M");
  writeFile(dir + "/lower.log", "mz");
  writeFile(dir + "/mz.log", "MZ");
  // Kept so the end of the test can show that no run changed a byte of the image.
  const std::string image = readFile(dir + "/app.exe");
  // Each command names an image, a directory or a path in a missing folder as the log, the JSON
  // document or the HTML page. Every one must end with status 3.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {toolPath(dir + "/target.exe"), toolPath(dir + "/app.exe")},
           {toolPath(dir + "/target.exe"), toolPath(dir + "/mz.log")},
           {"--json", toolPath(dir + "/app.exe"), toolPath(dir + "/target.exe"), toolPath(dir + "/out.log")},
           {"--json", toolPath(dir), toolPath(dir + "/target.exe"), toolPath(dir + "/out.log")},
           {"--json", toolPath(dir + "/missing/out.json"), toolPath(dir + "/target.exe"), toolPath(dir + "/out.log")},
           {"--html", toolPath(dir + "/app.exe"), toolPath(dir + "/target.exe"), toolPath(dir + "/out.log")},
           {"--html", toolPath(dir), toolPath(dir + "/target.exe"), toolPath(dir + "/out.log")},
           {"--json", toolPath(dir + "/out.json"), "--html", toolPath(dir + "/missing/out.html"), toolPath(dir + "/target.exe"),
            toolPath(dir + "/out.log")}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    ToolResult run = runTool(args, dir);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.stdoutText, "");
    // A refused document says why, in one line; a refused log says nothing
    // (a run without options writes nothing to the console).
    if (args[0].starts_with("--")) {
      // Only the case with both --json and --html has more than five arguments, and there the
      // refused output is the page, not the first option.
      const std::string refused = args.size() > 5 ? "--html" : args[0];
      EXPECT_TRUE(run.stderrText.starts_with("tavrenik: " + refused + " ")) << run.stderrText;
      EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    } else {
      EXPECT_EQ(run.stderrText, "");
    }
  }
  EXPECT_EQ(readFile(dir + "/app.exe"), image);
  // mz.log still holds "MZ". m.log and lower.log get status 4 below, the status a missing target
  // gives in the JSON test, so they were accepted as logs.
  EXPECT_EQ(readFile(dir + "/mz.log"), "MZ");
  // Neither the log, the missing folder nor the document may exist: a refused run creates no
  // output and no folder for one.
  EXPECT_FALSE(fs::exists(dir + "/out.log"));
  EXPECT_FALSE(fs::exists(dir + "/missing"));
  EXPECT_FALSE(fs::exists(dir + "/out.json"));  // the document opened before the page was refused
  // Only the two bytes "MZ" at the start make an image.
  for (const char* log : {"/m.log", "/lower.log"})
    EXPECT_EQ(runTool({toolPath(dir + "/target.exe"), toolPath(dir + log)}, dir).status, 4) << log;
}

// tvk_sysonly.dll lies in the platform's system directory; the folder given
// holds another copy of it, of another machine type.
TEST(Options, SystemDirChangesWhichCopyIsFound) {
  DefaultLogWatch watch;
  std::string dir = makeTempDir();
  fs::create_directories(dir + "/prog");
  fs::create_directories(dir + "/altsys");
  writeImage(dir + "/prog/app.exe", {"tvk_sysonly.dll", "tvk_altonly.dll"});
  // The alternative folder's tvk_sysonly.dll is x86, so choosing it shows up as a mismatch against
  // the x64 program.
  writeImage(dir + "/altsys/tvk_sysonly.dll", {}, kX86);
  writeImage(dir + "/altsys/tvk_altonly.dll", {});

  // Without --system-dir the platform's copy is found ({S}) and shown as Machine 0x0000, and
  // tvk_altonly.dll is missing: status 1.
  ToolResult plain = runTool({"prog/app.exe", "plain.log"}, dir);
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(maskTimestamps(readFile(dir + "/plain.log")),
            expandReport(header("prog/app.exe") +
                             "EXE Machine: x64\n"
                             "\n[MOD] {D}/prog/app.exe (Machine x64)\n"
                             "  [FOUND] tvk_sysonly.dll -> {S}/tvk_sysonly.dll (Machine 0x0000)\n"
                             "  [MISSING] tvk_altonly.dll\n"
                             "\nSummary: missing=1 archMismatch=0 scannedModules=1\n"
                             "===== end tavrenik =====\n",
                             dir));

  // Relative to the current directory; reported as given.
  ToolResult given = runTool({"--system-dir", "altsys", "prog/app.exe", "given.log"}, dir);
  // "altsys" is resolved against the run's directory but echoed as given on the Options line. Both
  // DLLs are found there. The mismatch alone still gives status 1.
  EXPECT_EQ(given.status, 1);
  EXPECT_EQ(maskTimestamps(readFile(dir + "/given.log")),
            expandReport(header("prog/app.exe") +
                             "Options: --system-dir altsys\n"
                             "EXE Machine: x64\n"
                             "\n[MOD] {D}/prog/app.exe (Machine x64)\n"
                             "  [FOUND] tvk_sysonly.dll -> {D}/altsys/tvk_sysonly.dll (Machine x86)  [ARCH-MISMATCH vs EXE]\n"
                             "  [FOUND] tvk_altonly.dll -> {D}/altsys/tvk_altonly.dll (Machine x64)\n"
                             "\nSummary: missing=0 archMismatch=1 scannedModules=1\n"
                             "===== end tavrenik =====\n",
                             dir));
}

// A folder that is not there, or a path no directory can have, searches no
// system directory and says so. Windows' own default search still looks in
// its system directory; --clean leaves that search out on both builds.
TEST(Options, SystemDirThatGivesNoDirectoryIsNoted) {
  std::string dir = makeTempDir();
  fs::create_directories(dir + "/prog");
  writeImage(dir + "/prog/app.exe", {"tvk_sysonly.dll"});
  writeFile(dir + "/afile", "");
  // 300 characters, more than the 259 the note names, so the path gives no system directory at
  // all.
  const std::string tooLong(300, 'd');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nowhere", "[NOTE] system directory not found: {D}/nowhere\n"},
      {"afile", "[NOTE] system directory not found: {D}/afile\n"},
      {tooLong, "[NOTE] no system directory: the path is empty or longer than 259 characters\n"},
      {"", "[NOTE] no system directory: the path is empty or longer than 259 characters\n"},
  };
  for (const auto& [given, note] : cases) {
    // Each case is run both without and with --clean, to separate the platform's own default
    // search from the one the option gives.
    for (bool clean : {false, true}) {
      SCOPED_TRACE(given.substr(0, 10) + (clean ? " --clean" : ""));
      std::vector<std::string> args = {"--system-dir", given, "prog/app.exe", "out.log"};
      if (clean) args.insert(args.begin(), "--clean");
      // Removed first, so a run that wrote no log cannot pass by reading the previous run's file.
      fs::remove(dir + "/out.log");
      ToolResult run = runTool(args, dir);
      // Only under Wine and without --clean does the default search still reach the platform's
      // system directory. On Linux, or with --clean, the DLL is missing.
      std::string found = !clean && runningUnderWine()
                              ? "  [FOUND] tvk_sysonly.dll -> {S}/tvk_sysonly.dll (Machine 0x0000)\n"
                              : "  [MISSING] tvk_sysonly.dll\n";
      // Missing, or found but no image: status 1 either way.
      EXPECT_EQ(run.status, 1);
      // The summary's missing count follows the expected line: 1 when it is a [MISSING] line, 0
      // when it is a [FOUND] one.
      EXPECT_EQ(maskTimestamps(readFile(dir + "/out.log")),
                expandReport(header("prog/app.exe") + "Options: " + (clean ? "--clean " : "") + "--system-dir " +
                                 given + "\n" + note +
                                 "EXE Machine: x64\n"
                                 "\n[MOD] {D}/prog/app.exe (Machine x64)\n" +
                                 found + "\nSummary: missing=" + (found.find("MISSING") != std::string::npos ? "1" : "0") +
                                 " archMismatch=0 scannedModules=1\n"
                                 "===== end tavrenik =====\n",
                             dir));
    }
  }
}

// A module that only the current directory or PATH provides: found by the
// default search, missing with --clean.
TEST(Options, CleanLeavesOutTheCurrentDirectoryAndPath) {
  DefaultLogWatch watch;
  std::string dir = makeTempDir();
  // prog holds the program, cwd is the working directory and holds the only tvk_cwdonly.dll, and
  // pathdir holds the only tvk_onpath.dll.
  for (const char* sub : {"/prog", "/cwd", "/pathdir"}) fs::create_directories(dir + sub);
  writeImage(dir + "/prog/app.exe", {"tvk_cwdonly.dll", "tvk_onpath.dll", "tvk_sysonly.dll"});
  writeImage(dir + "/cwd/tvk_cwdonly.dll", {});
  writeImage(dir + "/pathdir/tvk_onpath.dll", {});
  ToolSetting setting;
  // Under Wine the extra search folder is given through WINEPATH as a tool path. On Linux it goes
  // in front of the inherited PATH.
  if (runningUnderWine()) {
    setting.environment = {{"WINEPATH", toolPath(dir + "/pathdir")}};
  } else {
    setting.environment = {{"PATH", dir + "/pathdir:" + std::getenv("PATH")}};
  }
  std::string prog = toolPath(dir + "/prog/app.exe");
  // The system directory's tvk_sysonly.dll is no image: status 1 either way.
  EXPECT_EQ(runTool({prog, "../plain.log"}, dir + "/cwd", setting).status, 1);
  EXPECT_EQ(runTool({"--clean", prog, "../clean.log"}, dir + "/cwd", setting).status, 1);

  std::string tail = "\nSummary: missing=0 archMismatch=0 scannedModules=1\n===== end tavrenik =====\n";
  // The default search finds the copy in the current directory at its full path. For the copy on
  // PATH only its name and machine are checked.
  std::string plain = maskTimestamps(readFile(dir + "/plain.log"));
  EXPECT_NE(plain.find(expandReport("  [FOUND] tvk_cwdonly.dll -> {D}/cwd/tvk_cwdonly.dll (Machine x64)\n", dir)),
            std::string::npos)
      << plain;
  // Wine may spell PATH's directory in its own way: the name is what counts.
  EXPECT_NE(plain.find("tvk_onpath.dll (Machine x64)\r\n"), std::string::npos) << plain;
  // With --clean both DLLs that only the current directory or PATH provides are missing, and the
  // system one is still found: missing=2.
  EXPECT_EQ(maskTimestamps(readFile(dir + "/clean.log")),
            expandReport(header("prog/app.exe") +
                             "Options: --clean\n"
                             "EXE Machine: x64\n"
                             "\n[MOD] {D}/prog/app.exe (Machine x64)\n"
                             "  [MISSING] tvk_cwdonly.dll\n"
                             "  [MISSING] tvk_onpath.dll\n"
                             "  [FOUND] tvk_sysonly.dll -> {S}/tvk_sysonly.dll (Machine 0x0000)\n"
                             "\nSummary: missing=2 archMismatch=0 scannedModules=1\n"
                             "===== end tavrenik =====\n",
                             dir));
}

// The same report as the log's, with every character kept (é and ж), in
// UTF-8, with the platform's line ends.
TEST(Options, StdoutCarriesTheLogsReport) {
  DefaultLogWatch watch;
  // The folder name holds é and ж in UTF-8, so the program's path in the report tests both a
  // one-byte and a wider character.
  std::string dir = makeTempDir() + "/caf\xC3\xA9-\xD0\xB6";
  fs::create_directories(dir);
  writeImage(dir + "/app.exe", {"tvk_sysonly.dll", "tvk_\xD0\xB6.dll"});
  ToolResult logged = runTool({toolPath(dir + "/app.exe"), toolPath(dir + "/../out.log")}, dir);
  ToolResult printed = runTool({"--stdout", toolPath(dir + "/app.exe")}, dir);
  EXPECT_EQ(printed.status, logged.status);
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.stderrText, "");
  // ж must reach stdout as its UTF-8 bytes. No '?' may appear, though the log writes '?' for it.
  EXPECT_NE(printed.stdoutText.find("\xD0\xB6"), std::string::npos);
  EXPECT_EQ(printed.stdoutText.find('?'), std::string::npos);
  // Stdout carries CR LF only when the tool runs under Wine.
  EXPECT_EQ(printed.stdoutText.find("\r\n") != std::string::npos, runningUnderWine());
  // Converted to log bytes, stdout must equal the log exactly once timestamps are masked.
  EXPECT_EQ(maskTimestamps(asLogBytes(printed.stdoutText)), maskTimestamps(readFile(dir + "/../out.log")));
  EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "app.exe");  // nothing written beside it

  ToolSetting toFull;
  // Every write to /dev/full fails for lack of space, so a report that cannot be printed must end
  // with status 3.
  toFull.stdoutPath = "/dev/full";
  ToolResult full = runTool({"--stdout", toolPath(dir + "/app.exe")}, dir, toFull);
  EXPECT_EQ(full.status, 3);
}

// The report's lines rebuilt from the JSON document, as the log holds them.
std::string reportFromJson(const nlohmann::json& doc) {
  auto text = [](const nlohmann::json& value) { return value.get<std::string>(); };
  // Starts as the log does, with an empty line before the header and {TS} where maskTimestamps
  // leaves the time.
  std::string out = "\n[{TS}] ===== tavrenik =====\nTarget: " + text(doc["target"]) + "\n";
  // A null exeDir means the target was not found. The rebuilt log ends at this error line, with no
  // summary.
  if (doc["exeDir"].is_null()) return asLogBytes(out + "[ERR] EXE not found\n");
  out += "ExeDir: " + text(doc["exeDir"]) + "\n";
  std::string options;
  // The Options line appears only when clean or systemDir is set, with --clean first. The exports
  // flag is not rebuilt into it.
  if (doc["options"]["clean"].get<bool>()) options += " --clean";
  if (!doc["options"]["systemDir"].is_null()) options += " --system-dir " + text(doc["options"]["systemDir"]);
  if (!options.empty()) out += "Options:" + options + "\n";
  out += "EXE Machine: " + text(doc["exeMachine"]) + "\n";
  for (const nlohmann::json& module : doc["modules"]) {
    // A module that could not be mapped gives one error line with its error code, and no [MOD]
    // block.
    if (module.contains("mapError")) {
      out += "[ERR] cannot map: " + text(module["path"]) + " gle=" + std::to_string(module["mapError"].get<int>()) + "\n";
      continue;
    }
    out += "\n[MOD] " + text(module["path"]) + " (Machine " + text(module["machine"]) + ")\n";
    for (const nlohmann::json& entry : module["imports"]) {
      // Only the skip, missing and found kinds add a line; any other kind adds nothing.
      std::string kind = text(entry["kind"]);
      if (kind == "skip") out += "  [SKIP] " + text(entry["name"]) + " (api-set)\n";
      if (kind == "missing") out += "  [MISSING] " + text(entry["name"]) + "\n";
      if (kind != "found") continue;
      out += "  [FOUND] " + text(entry["name"]) + " -> " + text(entry["path"]);
      // The version is shown only when the document has one, and always before the machine.
      if (!entry["version"].is_null()) out += " (ver " + text(entry["version"]) + ")";
      out += " (Machine " + text(entry["machine"]) + ")";
      if (entry["mismatch"].get<bool>()) out += "  [ARCH-MISMATCH vs EXE]";
      out += "\n";
    }
  }
  const nlohmann::json& summary = doc["summary"];
  out += "\nSummary: missing=" + std::to_string(summary["missing"].get<int>()) +
         " archMismatch=" + std::to_string(summary["archMismatch"].get<int>()) +
         " scannedModules=" + std::to_string(summary["scannedModules"].get<int>()) + "\n===== end tavrenik =====\n";
  // Converted like the log, so é in a name becomes a single byte and every line ends in CR LF.
  return asLogBytes(out);
}

bool pythonReadsJson(const std::string& path) {
  // python3's json.tool exits non-zero on invalid JSON, which gives a parser independent of
  // nlohmann. The path is placed in single quotes for the shell.
  return std::system(("python3 -m json.tool '" + path + "' >/dev/null").c_str()) == 0;
}

// Every kind of line, a module followed and one that cannot be mapped, a
// version, é in a name; the document agrees with the report line for line.
TEST(Options, JsonAgreesWithTheReport) {
  DefaultLogWatch watch;
  std::string dir = makeTempDir();
  fs::create_directories(dir + "/prog");
  fs::create_directories(dir + "/altsys");
  // The imports cover one found beside the program, an api-set name, a missing name with é, a
  // system DLL and a text file that cannot be mapped.
  writeImage(dir + "/prog/app.exe",
             {"tvk_a.dll", "API-MS-Win-Core-Synch-L1-2-0.dll", "tvk_gone\xC3\xA9.dll", "KERNEL32.dll", "tvk_text.dll"});
  // tvk_a.dll is followed, and its tvk_old.dll exists only as an x86 copy in altsys.
  writeImage(dir + "/prog/tvk_a.dll", {"tvk_old.dll", "tvk_sysonly.dll"});
  writeImage(dir + "/altsys/tvk_old.dll", {}, kX86);
  writeFile(dir + "/prog/tvk_text.dll", "not an image");
  // Each run must replace this older document completely.
  writeFile(dir + "/out.json", "an older document");

  // The runs cover the default search, a given system folder, the same with --clean, and a target
  // that does not exist.
  const std::vector<std::vector<std::string>> runs = {
      {"--json", "out.json", "prog/app.exe", "out.log"},
      {"--json", "out.json", "--system-dir", "altsys", "prog/app.exe", "out.log"},
      {"--clean", "--json", "out.json", "--system-dir", "altsys", "prog/app.exe", "out.log"},
      {"--json", "out.json", "prog/none.exe", "out.log"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[2] + " " + args[3]);
    fs::remove(dir + "/out.log");
    ToolResult run = runTool(args, dir);
    // With --json naming a file, the console stays empty.
    EXPECT_EQ(run.stdoutText + run.stderrText, "");
    ASSERT_TRUE(pythonReadsJson(dir + "/out.json"));
    // Parsed without exceptions: bad JSON gives a discarded value, which the next line checks.
    nlohmann::json doc = nlohmann::json::parse(readFile(dir + "/out.json"), nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["schema"], 1);
    EXPECT_EQ(doc["version"], TAVRENIK_VERSION);
    EXPECT_EQ(doc["status"], run.status);
    // The log rebuilt from the document must match the real log byte for byte.
    EXPECT_EQ(reportFromJson(doc), maskTimestamps(readFile(dir + "/out.log")));
    // Only the document, in place: no temporary file left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Exactly these four names, so no temporary file is left beside the document.
    EXPECT_EQ(names, (std::vector<std::string>{"altsys", "out.json", "out.log", "prog"}));
  }
  // The last run: a target that is not there.
  nlohmann::json missing = nlohmann::json::parse(readFile(dir + "/out.json"));
  EXPECT_EQ(missing["status"], 4);
  EXPECT_TRUE(missing["modules"].empty());
  EXPECT_TRUE(missing["summary"].is_null());

  // "-": the same document on standard output.
  ToolResult printed = runTool({"--json", "-", "--clean", "--system-dir", "altsys", "prog/app.exe", "out.log"}, dir);
  runTool({"--json", "out.json", "--clean", "--system-dir", "altsys", "prog/app.exe", "out.log"}, dir);
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.stdoutText, readFile(dir + "/out.json"));
  nlohmann::json doc = nlohmann::json::parse(printed.stdoutText);
  // The options object keeps systemDir exactly as given, with clean set and exports off.
  EXPECT_EQ(doc["options"], nlohmann::json::parse(R"({"systemDir": "altsys", "clean": true, "exports": false})"));
  // The top-level systemDir is the resolved folder, not the relative text the options object
  // keeps.
  EXPECT_EQ(doc["systemDir"], toolPath(dir + "/altsys"));
  EXPECT_EQ(doc["systemDirExists"], true);
  // The third import keeps é as UTF-8 in the document, where the log holds it as one byte.
  EXPECT_EQ(doc["modules"][0]["imports"][2]["name"], "tvk_gone\xC3\xA9.dll");
}

}  // namespace
