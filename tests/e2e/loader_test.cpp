// --loader end to end: programs built with mingw-w64 and windres, whose
// manifests name side-by-side assemblies, checked against the tests' Wine
// prefix (its system32, beside which lies its winsxs store), and, under
// Wine, against what Wine's own loader chose for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/e2e/program_folder.h"
#include "tests/e2e/tool_runner.h"

namespace fs = std::filesystem;

namespace {

const std::string kFixtures = std::string(TAVRENIK_FIXTURE_DIR) + "/loader";
const std::string kPrefix = TAVRENIK_WINEPREFIX;
const std::string kSystem32 = kPrefix + "/drive_c/windows/system32";
const std::string kCrtFolder = "amd64_microsoft.vc90.crt_1fc8b3b9a1e18e3b_9.0.30729.6161_none_deadbeef";

// The report's line that begins `start`, without its line end; empty when
// there is none.
std::string lineStarting(const std::string& report, const std::string& start) {
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with(start)) return line;
  }
  return std::string();
}

// A path under the prefix or a test folder as the tool shows it.
std::string shown(const std::string& linuxPath) { return toolPath(linuxPath); }

struct Program {
  std::string dir = makeProgramDir();
  std::string exe;
  explicit Program(const std::string& fixture) : exe(dir + "/" + fixture) {
    fs::copy_file(kFixtures + "/" + fixture, exe);
  }
  WalkRun run(std::vector<std::string> options, const std::string& json = "") const {
    const std::string log = dir + "/../run.log";
    fs::remove(log);
    if (!json.empty()) options.insert(options.end(), {"--json", toolPath(json)});
    options.push_back(toolPath(exe));
    options.push_back(toolPath(log));
    ToolResult result = runTool(options, dir);
    EXPECT_EQ(result.stdoutText, "");
    return {result.status, maskTimestamps(readFile(log))};
  }
  std::vector<std::string> againstWine() const { return {"--loader", "--system-dir", toolPath(kSystem32)}; }
};

std::string privateManifest(const std::string& version) {
  return "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
         "<assemblyIdentity type=\"win32\" name=\"Tvk.Private\" version=\"" + version +
         "\" processorArchitecture=\"amd64\"/><file name=\"tvkprivate.dll\"/></assembly>";
}

TEST(LoaderTest, SharedAssemblyIsFoundInTheStore) {
  Program program("tvksxs.exe");
  const std::string json = program.dir + "/../run.json";
  const WalkRun run = program.run(program.againstWine(), json);
  EXPECT_EQ(run.status, 0) << run.report;
  EXPECT_NE(lineStarting(run.report, "Options: --loader --system-dir "), "");
  EXPECT_EQ(lineStarting(run.report, "[NOTE] no KnownDLLs list"),
            "[NOTE] no KnownDLLs list: such names are searched for as any other");
  const std::string found = lineStarting(run.report, "  [FOUND] msvcr90.dll -> ");
  EXPECT_TRUE(found.starts_with("  [FOUND] msvcr90.dll -> " +
                                shown(kPrefix + "/drive_c/windows/WinSxS/" + kCrtFolder + "/msvcr90.dll") + " ("))
      << found;
  EXPECT_TRUE(found.ends_with("(Machine x64) (assembly Microsoft.VC90.CRT 9.0.30729.6161)")) << found;

  const nlohmann::json document = nlohmann::json::parse(readFile(json));
  EXPECT_EQ(document["options"]["loader"], true);
  for (const auto& entry : document["modules"][0]["imports"]) {
    if (entry["name"] == "msvcr90.dll") {
      EXPECT_EQ(entry["rule"], "sxs");
      EXPECT_EQ(entry["assembly"], "Microsoft.VC90.CRT 9.0.30729.6161");
    } else {
      EXPECT_EQ(entry["rule"], "systemDir") << entry.dump();
    }
  }

  // Without the option the same program finds Wine's copy in system32.
  const WalkRun plain = program.run({"--system-dir", toolPath(kSystem32)});
  EXPECT_TRUE(lineStarting(plain.report, "  [FOUND] msvcr90.dll -> ").starts_with(
      "  [FOUND] msvcr90.dll -> " + shown(kSystem32 + "/msvcr90.dll")));
}

TEST(LoaderTest, EmbeddedManifestWinsAndAnAbsentAssemblyIsMissing) {
  // The manifest beside the program names a version the store lacks: the
  // embedded one is read instead.
  Program embedded("tvksxs.exe");
  const std::string absent = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
                             "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
                             "name=\"Microsoft.VC90.CRT\" version=\"9.0.21022.8\" processorArchitecture=\"amd64\" "
                             "publicKeyToken=\"1fc8b3b9a1e18e3b\"/></dependentAssembly></dependency></assembly>";
  writeFile(embedded.exe + ".manifest", absent);
  EXPECT_EQ(embedded.run(embedded.againstWine()).status, 0);

  // Without an embedded one, the file beside it counts.
  Program plain("tvksxsplain.exe");
  writeFile(plain.exe + ".manifest", absent);
  const WalkRun run = plain.run(plain.againstWine());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(lineStarting(run.report, "  [MISSING] <assembly"),
            "  [MISSING] <assembly Microsoft.VC90.CRT 9.0.21022.8 amd64>");
  EXPECT_NE(lineStarting(run.report, "Summary: missing=1 "), "") << run.report;

  // A manifest that cannot be read is one note, naming it.
  writeFile(plain.exe + ".manifest", "<assembly><dependency></assembly>");
  const WalkRun broken = plain.run(plain.againstWine());
  EXPECT_EQ(lineStarting(broken.report, "[NOTE] manifest not read: "),
            "[NOTE] manifest not read: " + shown(plain.exe + ".manifest") +
                ": XML error at byte 24: Start-end tags mismatch");
}

TEST(LoaderTest, PrivateAssemblyBesideTheProgram) {
  Program program("tvkprivapp.exe");
  const std::string folder = program.dir + "/Tvk.Private";
  fs::create_directory(folder);
  fs::copy_file(kFixtures + "/tvkprivate.dll", folder + "/tvkprivate.dll");
  writeFile(folder + "/Tvk.Private.manifest", privateManifest("1.0.0.0"));
  const WalkRun run = program.run(program.againstWine());
  EXPECT_EQ(run.status, 0) << run.report;
  EXPECT_EQ(lineStarting(run.report, "  [FOUND] tvkprivate.dll"),
            "  [FOUND] tvkprivate.dll -> " + shown(folder + "/tvkprivate.dll") +
                " (Machine x64) (assembly Tvk.Private 1.0.0.0)");

  // Another version: the assembly is missing, and so is the DLL.
  writeFile(folder + "/Tvk.Private.manifest", privateManifest("1.0.0.1"));
  const WalkRun other = program.run(program.againstWine());
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(lineStarting(other.report, "  [MISSING] <assembly"), "  [MISSING] <assembly Tvk.Private 1.0.0.0 amd64>");
  EXPECT_EQ(lineStarting(other.report, "  [MISSING] tvkprivate.dll"), "  [MISSING] tvkprivate.dll");
}

TEST(LoaderTest, ADllsOwnManifestServesItsImports) {
  // tvkplugin.dll's own manifest names Tvk.Private; the program's names nothing.
  Program program("tvkplugapp.exe");
  fs::copy_file(kFixtures + "/tvkplugin.dll", program.dir + "/tvkplugin.dll");
  const std::string folder = program.dir + "/Tvk.Private";
  fs::create_directory(folder);
  fs::copy_file(kFixtures + "/tvkprivate.dll", folder + "/tvkprivate.dll");
  writeFile(folder + "/Tvk.Private.manifest", privateManifest("1.0.0.0"));
  const std::string found = "  [FOUND] tvkprivate.dll -> " + shown(folder + "/tvkprivate.dll") +
                            " (Machine x64) (assembly Tvk.Private 1.0.0.0)";

  const WalkRun run = program.run(program.againstWine());
  EXPECT_EQ(run.status, 0) << run.report;
  EXPECT_EQ(lineStarting(run.report, "  [FOUND] tvkprivate.dll"), found) << run.report;

  // A folder run reads every image before its walk takes it: the DLL's
  // manifest must serve it all the same.
  std::vector<std::string> options = program.againstWine();
  const std::string log = program.dir + "/../folder.log";
  options.insert(options.begin(), "--folder");
  options.push_back(toolPath(program.dir));
  options.push_back(toolPath(log));
  const ToolResult folderRun = runTool(options, program.dir);
  const std::string report = readFile(log);
  EXPECT_EQ(folderRun.status, 0) << report;
  EXPECT_EQ(lineStarting(report, "  [FOUND] tvkprivate.dll"), found) << report;
  EXPECT_EQ(lineStarting(report, "  [MISSING]"), "") << report;
}

TEST(LoaderTest, KnownDllComesFromTheSystemEvenWhenShippedBesideTheProgram) {
  Program program("tvkknownapp.exe");
  fs::copy_file(kFixtures + "/tvkknown.dll", program.dir + "/tvkknown.dll");
  const std::string system = program.dir + "/../system";
  fs::create_directory(system);
  fs::copy_file(kFixtures + "/tvkknown.dll", system + "/tvkknown.dll");
  fs::copy_file(std::string(TAVRENIK_WINE_DLL_DIR) + "/kernel32.dll", system + "/kernel32.dll");
  const std::string profile = program.dir + "/../system.json";
  ASSERT_EQ(runTool({"--save-profile", toolPath(profile), "--system-dir", toolPath(system)}, program.dir).status, 0);
  std::string text = readFile(profile);
  const std::string none = "\"knownDlls\":null";
  const size_t at = text.find(none);
  ASSERT_NE(at, std::string::npos) << "a profile from a folder has no KnownDLLs list";
  const std::string listed = program.dir + "/../listed.json";
  writeFile(listed, std::string(text).replace(at, none.size(), "\"knownDlls\":[\"TVKKNOWN.dll\"]"));

  const WalkRun known = program.run({"--loader", "--profile", toolPath(listed)});
  EXPECT_EQ(known.status, 0) << known.report;
  EXPECT_EQ(lineStarting(known.report, "  [FOUND] tvkknown.dll"),
            "  [FOUND] tvkknown.dll -> " + shown(fs::path(system).lexically_normal().string() + "/tvkknown.dll") +
                " (Machine x64)");
  // Without the list the program's own copy is the one found.
  const WalkRun own = program.run({"--loader", "--profile", toolPath(profile)});
  EXPECT_EQ(lineStarting(own.report, "[NOTE] no KnownDLLs list"),
            "[NOTE] no KnownDLLs list: such names are searched for as any other");
  EXPECT_EQ(lineStarting(own.report, "  [FOUND] tvkknown.dll"),
            "  [FOUND] tvkknown.dll -> " + shown(program.dir + "/tvkknown.dll") + " (Machine x64)");
}

TEST(LoaderTest, ThirtyTwoBitProgramUsesTheSysWow64Folder) {
  Program program("tvk32app.exe");
  const std::string windows = program.dir + "/../windows";
  fs::create_directories(windows + "/system32");
  const WalkRun none = program.run({"--loader", "--clean", "--system-dir", toolPath(windows + "/system32")});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(lineStarting(none.report, "[NOTE] no 32-bit"),
            "[NOTE] no 32-bit system directory (SysWOW64): every system DLL is missing");
  EXPECT_EQ(lineStarting(none.report, "  [MISSING] tvk32sys.dll"), "  [MISSING] tvk32sys.dll");

  // Wine and Linux spell it in lower case; Windows matches it in any.
  fs::create_directories(windows + "/syswow64");
  fs::copy_file(kFixtures + "/tvk32sys.dll", windows + "/syswow64/tvk32sys.dll");
  // An x64 copy in system32 is not the one a 32-bit program loads.
  fs::copy_file(kFixtures + "/tvkknown.dll", windows + "/system32/tvk32sys.dll");
  const WalkRun run = program.run({"--loader", "--clean", "--system-dir", toolPath(windows + "/system32")});
  EXPECT_EQ(run.status, 0) << run.report;
  EXPECT_EQ(lineStarting(run.report, "[NOTE] 32-bit system directory: "),
            "[NOTE] 32-bit system directory: " + shown(fs::path(windows).lexically_normal().string() + "/SysWOW64"));
  EXPECT_TRUE(lineStarting(run.report, "  [FOUND] tvk32sys.dll -> ").ends_with("(Machine x86)")) << run.report;
  EXPECT_EQ(lineStarting(run.report, "Summary: "), "Summary: missing=0 archMismatch=0 scannedModules=1");

  // A profile holds a System32 only: its x64 module is not the 32-bit one.
  const std::string profile = program.dir + "/../system32.json";
  ASSERT_EQ(runTool({"--save-profile", toolPath(profile), "--system-dir", toolPath(windows + "/system32")}, program.dir)
                .status,
            0);
  const WalkRun profiled = program.run({"--loader", "--profile", toolPath(profile)});
  EXPECT_EQ(profiled.status, 1);
  EXPECT_EQ(lineStarting(profiled.report, "[NOTE] no 32-bit"),
            "[NOTE] no 32-bit system directory (SysWOW64): every system DLL is missing");
  EXPECT_EQ(lineStarting(profiled.report, "Summary: "), "Summary: missing=1 archMismatch=0 scannedModules=1");
}

// A path Wine printed or the tool wrote, as a Linux path in lower case:
// C: is the prefix's drive_c, Z: the root, and Windows compares paths
// without regard to letter case.
std::string comparable(const std::string& path) {
  std::string linux = path;
  if (path.size() >= 3 && path[1] == ':' && (path[0] == 'C' || path[0] == 'c')) {
    linux = kPrefix + "/drive_c/" + path.substr(3);
  } else if (path.size() >= 3 && path[1] == ':') {
    linux = "/" + path.substr(3);
  }
  for (char& c : linux) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return linux;
}

// Each probe program, run under Wine, prints the path Wine's loader chose
// for its DLL; the tool's --loader line names the same file. The Windows
// build uses the platform's own system directory (C:\windows\system32), the
// Linux build the prefix's, given.
TEST(LoaderTest, AgreesWithWinesLoader) {
  struct Probe {
    const char* fixture;
    const char* dll;
  } probes[] = {{"tvksxs.exe", "msvcr90.dll"}, {"tvkprivapp.exe", "tvkprivate.dll"}};
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.fixture);
    Program program(probe.fixture);
    const std::string folder = program.dir + "/Tvk.Private";
    fs::create_directory(folder);
    fs::copy_file(kFixtures + "/tvkprivate.dll", folder + "/tvkprivate.dll");
    writeFile(folder + "/Tvk.Private.manifest", privateManifest("1.0.0.0"));
    ToolSetting wine;
    wine.environment = {{"WINEPREFIX", kPrefix}};
    const ToolResult loaded =
        runProgram({std::string(TAVRENIK_SOURCE_DIR) + "/scripts/wine-run.sh", program.exe}, program.dir, wine);
    ASSERT_EQ(loaded.status, 0) << loaded.stderrText;
    const std::string chosen = loaded.stdoutText.substr(0, loaded.stdoutText.find_first_of("\r\n"));
    ASSERT_FALSE(chosen.empty());
    const WalkRun run = program.run(runningUnderWine() ? std::vector<std::string>{"--loader"} : program.againstWine());
    const std::string found = lineStarting(run.report, std::string("  [FOUND] ") + probe.dll + " -> ");
    ASSERT_FALSE(found.empty()) << run.report;
    std::string path = found.substr(found.find(" -> ") + 4);
    path = path.substr(0, path.find(" ("));
    EXPECT_EQ(comparable(path), comparable(chosen)) << run.report;
  }
}

}  // namespace
