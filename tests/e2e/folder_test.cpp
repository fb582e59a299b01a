// Runs over a whole program folder, end to end: which files become roots,
// the rule each is checked by, the report, the JSON document and the status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/e2e/program_folder.h"
#include "tests/e2e/tool_runner.h"

namespace fs = std::filesystem;

namespace {

// A program folder with one of each kind of file a folder run meets.
void writeDist(const std::string& dir) {
  fs::create_directories(dir + "/bin");
  fs::create_directories(dir + "/plugins");
  fs::create_directories(dir + "/addons");
  fs::create_directories(dir + "/sub");
  writeTarget(dir, {"KERNEL32.dll", "core.dll"});
  writeImage(dir + "/core.dll", {"KERNEL32.dll"});  // the EXE's: no root of its own
  writeImage(dir + "/bin/helper.exe", {"KERNEL32.dll"}, {}, kX64, false);
  // Its dependency beside it, its host's core.dll in the host's folder.
  writeImage(dir + "/plugins/codec.dll", {"app.exe", "codecdep.dll", "core.dll"});
  writeImage(dir + "/plugins/codecdep.dll", {"KERNEL32.dll"});
  writeImage(dir + "/plugins/broken.dll", {"gone.dll"});
  writeImage(dir + "/addons/addon.node", {"node.exe", "KERNEL32.dll"});
  writeImage(dir + "/old32.dll", {"KERNEL32.dll"}, {}, kX86);
  writeFile(dir + "/readme.dll", "not an image\n");
  fs::create_symlink("..", dir + "/sub/loop");
  writeFile(dir + "/sub/locked.dat", "data\n");
  chmod((dir + "/sub/locked.dat").c_str(), 0);
}

const char kDistReport[] =
    "Options: --folder\n"
    "{LOCKED}"
    "\nRoot: {D}/addons/addon.node\n"
    "Plugin, no host in the folder: searched in {D}/addons, {D}, then the system directory\n"
    "Module Machine: x64\n"
    "\n[MOD] {D}/addons/addon.node (Machine x64)\n"
    "  [HOST] node.exe (the program that loads this module)\n"
    "  [FOUND] KERNEL32.dll -> {S}/KERNEL32.dll (ver 10.0.18362.1350) (Machine x64)\n"
    "\nRoot: {D}/app.exe\n"
    "EXE Machine: x64\n"
    "\n[MOD] {D}/app.exe (Machine x64)\n"
    "  [FOUND] KERNEL32.dll -> {S}/KERNEL32.dll (ver 10.0.18362.1350) (Machine x64)\n"
    "  [FOUND] core.dll -> {D}/core.dll (Machine x64)\n"
    "\n[MOD] {D}/core.dll (Machine x64)\n"
    "  [FOUND] KERNEL32.dll -> {S}/KERNEL32.dll (ver 10.0.18362.1350) (Machine x64)\n"
    "\nRoot: {D}/bin/helper.exe\n"
    "EXE Machine: x64\n"
    "\n[MOD] {D}/bin/helper.exe (Machine x64)\n"
    "  [FOUND] KERNEL32.dll -> {S}/KERNEL32.dll (ver 10.0.18362.1350) (Machine x64)\n"
    "\nRoot: {D}/old32.dll\n"
    "[NOTE] machine x86: not x64, listed and not checked\n"
    "\nRoot: {D}/plugins/broken.dll\n"
    "Plugin, no host in the folder: searched in {D}/plugins, {D}, then the system directory\n"
    "Module Machine: x64\n"
    "\n[MOD] {D}/plugins/broken.dll (Machine x64)\n"
    "  [MISSING] gone.dll\n"
    "\nRoot: {D}/plugins/codec.dll\n"
    "Plugin of {D}/app.exe: searched in {D}/plugins, {D}, then the system directory\n"
    "Module Machine: x64\n"
    "\n[MOD] {D}/plugins/codec.dll (Machine x64)\n"
    "  [FOUND] app.exe -> {D}/app.exe (Machine x64)\n"
    "  [FOUND] codecdep.dll -> {D}/plugins/codecdep.dll (Machine x64)\n"
    "  [FOUND] core.dll -> {D}/core.dll (Machine x64)\n"
    "\n[MOD] {D}/core.dll (Machine x64)\n"
    "  [FOUND] KERNEL32.dll -> {S}/KERNEL32.dll (ver 10.0.18362.1350) (Machine x64)\n"
    "\n[MOD] {D}/plugins/codecdep.dll (Machine x64)\n"
    "  [FOUND] KERNEL32.dll -> {S}/KERNEL32.dll (ver 10.0.18362.1350) (Machine x64)\n"
    "\nSummary: missing=1 archMismatch=0 scannedModules=8 roots=6\n"
    "===== end tavrenik =====\n";

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

TEST(Folder, EveryRootCheckedByItsRuleInOneReport) {
  const std::string dir = makeProgramDir("dist");
  writeDist(dir);
  const std::string log = dir + "/../dist.log";
  const ToolResult result = runTool({"--folder", toolPath(dir), toolPath(log)}, dir + "/..");
  EXPECT_EQ(result.status, 1);  // broken.dll's gone.dll
  EXPECT_EQ(result.stderrText, "");
  // Whoever may read anything reads the locked file, and it is no image.
  const std::string locked =
      geteuid() == 0 ? "" : "[NOTE] cannot be read, not checked: {D}/sub/locked.dat\n";
  const std::string expected = "\n[{TS}] ===== tavrenik =====\nTarget: {D}\n" +
                               replaced(kDistReport, "{LOCKED}", locked);
  EXPECT_EQ(maskTimestamps(readFile(log)), expandReport(expected, dir));
}

TEST(Folder, JsonListsTheRootsEachWithItsTree) {
  const std::string dir = makeProgramDir("dist");
  writeDist(dir);
  const ToolResult result = runTool({"--folder", "--json", "-", toolPath(dir), toolPath(dir + "/../dist.log")}, dir);
  EXPECT_EQ(result.status, 1);
  const nlohmann::json doc = nlohmann::json::parse(result.stdoutText, nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["target"], toolPath(dir));
  EXPECT_EQ(doc["folder"], true);
  EXPECT_EQ(doc["options"]["folder"], true);
  EXPECT_EQ(doc["summary"], nlohmann::json({{"missing", 1}, {"archMismatch", 0}, {"scannedModules", 8}, {"roots", 6}}));
  const nlohmann::json& roots = doc["roots"];
  ASSERT_EQ(roots.size(), 6u);
  EXPECT_EQ(roots[0]["rule"], "plugin");
  EXPECT_EQ(roots[0]["host"], nullptr);
  EXPECT_EQ(roots[0]["modules"][0]["imports"][0], nlohmann::json({{"name", "node.exe"}, {"kind", "host"}}));
  EXPECT_EQ(roots[1]["rule"], "exe");
  EXPECT_EQ(roots[1]["modules"].size(), 2u);
  EXPECT_EQ(roots[3]["machine"], "x86");
  EXPECT_EQ(roots[3]["checked"], false);
  EXPECT_EQ(roots[3]["summary"], nullptr);
  EXPECT_EQ(roots[4]["summary"]["missing"], 1);
  EXPECT_EQ(roots[5]["host"], toolPath(dir + "/app.exe"));
  EXPECT_EQ(roots[5]["searchedDirs"], nlohmann::json({toolPath(dir + "/plugins"), toolPath(dir)}));
  EXPECT_EQ(roots[5]["modules"].size(), 3u);  // its host app.exe is a root of its own
  EXPECT_EQ(doc["status"], 1);
}

// With --loader every root is located by the loader's order: a plugin's own
// folder, then its host's (the application directory), then the system
// directory; an EXE's by the EXE's.
TEST(Folder, LoaderOrderForEveryRoot) {
  const std::string dir = makeProgramDir("dist");
  writeDist(dir);
  const std::string log = dir + "/../dist.log";
  const ToolResult result = runTool({"--folder", "--loader", "--json", "-", toolPath(dir), toolPath(log)}, dir);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(readFile(log).find("Options: --folder --loader"), std::string::npos) << readFile(log);
  const nlohmann::json doc = nlohmann::json::parse(result.stdoutText, nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["options"]["loader"], true);
  const nlohmann::json& roots = doc["roots"];
  ASSERT_EQ(roots.size(), 6u);
  const nlohmann::json& app = roots[1]["modules"][0]["imports"];
  EXPECT_EQ(app[1]["name"], "core.dll");
  EXPECT_EQ(app[1]["rule"], "exeDir");
  const nlohmann::json& codec = roots[5]["modules"][0]["imports"];
  ASSERT_EQ(codec.size(), 3u);
  EXPECT_EQ(codec[0]["rule"], "exeDir");  // app.exe, its host
  EXPECT_EQ(codec[1]["rule"], "loadDir");
  EXPECT_EQ(codec[1]["path"], toolPath(dir + "/plugins/codecdep.dll"));
  EXPECT_EQ(codec[2]["rule"], "exeDir");
  EXPECT_EQ(codec[2]["path"], toolPath(dir + "/core.dll"));
  EXPECT_EQ(roots[4]["summary"]["missing"], 1);  // broken.dll's gone.dll
  EXPECT_EQ(roots[0]["modules"][0]["imports"][0]["kind"], "host");
}

TEST(Folder, StatusFollowsTheRoots) {
  // Nothing wrong: 0; an x64 EXE importing an x86 DLL of the folder: 1;
  // a folder that is not there, or a file given as one: 4.
  const std::string good = makeProgramDir("good");
  writeTarget(good, {"KERNEL32.dll"});
  writeImage(good + "/plugin.dll", {"app.exe"});
  EXPECT_EQ(runTool({"--folder", toolPath(good), toolPath(good + "/../log")}, good).status, 0);

  const std::string mixed = makeProgramDir("mixed");
  writeTarget(mixed, {"old.dll"});
  writeImage(mixed + "/old.dll", {}, {}, kX86);
  EXPECT_EQ(runTool({"--folder", toolPath(mixed), toolPath(mixed + "/../log")}, mixed).status, 1);

  for (const std::string& target : {good + "/none", good + "/app.exe"}) {
    const std::string log = good + "/../missing.log";
    fs::remove(log);
    EXPECT_EQ(runTool({"--folder", toolPath(target), toolPath(log)}, good).status, 4);
    EXPECT_TRUE(readFile(log).ends_with("Target: " + toolPath(target) + "\r\n[ERR] folder not found\r\n")) << readFile(log);
  }
}

// What the plugin rule says of each plugin of a folder built with mingw-w64
// against what Wine's loader does when its host loads the plugin by full
// path with the DLL-load-directory flag.
TEST(Folder, PluginRuleAgreesWithWinesLoader) {
  if (!runningUnderWine()) GTEST_SKIP() << "the loader asked is Wine's";
  const std::string top = std::string(TAVRENIK_FIXTURE_DIR) + "/plugins";
  const std::vector<std::string> plugins = {"addons/tvkaddon.node", "plugins/tvkplugbad.dll", "plugins/tvkplugok.dll"};
  std::vector<std::string> probe = {std::string(TAVRENIK_SOURCE_DIR) + "/scripts/wine-run.sh", top + "/tvkprobe.exe"};
  for (const std::string& plugin : plugins) probe.push_back(toolPath(top + "/" + plugin));
  const ToolResult loader = runProgram(probe, top);
  ASSERT_EQ(loader.status, 0) << loader.stderrText;
  // The one that fails lacks tvkabsent.dll: ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(loader.stdoutText, "loaded 0\r\nfailed 126\r\nloaded 0\r\n");

  const ToolResult run = runTool({"--folder", "--json", "-", toolPath(top), toolPath(makeTempDir() + "/log")}, top);
  const nlohmann::json doc = nlohmann::json::parse(run.stdoutText, nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  std::string verdicts;
  for (const nlohmann::json& root : doc["roots"]) {
    if (root["rule"] != "plugin") continue;
    verdicts += root["path"].get<std::string>().substr(toolPath(top).size() + 1) + ": ";
    verdicts += root["summary"]["missing"] == 0 ? "loads\n" : "fails\n";
  }
  EXPECT_EQ(verdicts, "addons\\tvkaddon.node: loads\nplugins\\tvkplugbad.dll: fails\nplugins\\tvkplugok.dll: loads\n");
  EXPECT_EQ(doc["roots"][0]["host"], toolPath(top + "/tvkprobe.exe"));
}

}  // namespace
