// --save-profile and --profile end to end. The contract: a run with a
// profile saved from a folder says what a run with --clean --system-dir on
// that folder says, line for line but for the Options line, and writes the
// same JSON document but for its options; over Wine's own folder with each of
// its EXEs, and over folders built here, on both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/e2e/program_folder.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/api_set_builder.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace {

using api_set_builder::contract;
using pe_builder::byName;
using pe_builder::byOrdinal;

const std::string kWineModules = TAVRENIK_WINE_DLL_DIR;

// The option sets each contract is checked with.
const std::vector<std::vector<std::string>> kOptionSets = {{}, {"--exports"}, {"--api-sets"}, {"--exports", "--api-sets"}};

void writeModule(const std::string& path, const pe_builder::ModulePlan& plan) {
  EXPECT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(pe_builder::moduleImage(plan))));
}

ToolResult saveProfile(const std::string& profile, const std::string& folder) {
  return runTool({"--save-profile", toolPath(profile), "--system-dir", toolPath(folder)},
                 fs::path(folder).parent_path().string());
}

struct Outcome {
  int status = -1;
  std::string report;  // timestamp masked, Options line left out
  nlohmann::json document;  // options left out
  std::string stderrText;
};

Outcome runWith(const std::vector<std::string>& options, const std::string& target, const std::string& work) {
  const std::string log = work + "/run.log";
  const std::string json = work + "/run.json";
  fs::remove(log);
  fs::remove(json);
  std::vector<std::string> args = options;
  for (const std::string& a : {std::string("--json"), toolPath(json), toolPath(target), toolPath(log)})
    args.push_back(a);
  ToolResult result = runTool(args, work);
  Outcome outcome;
  outcome.status = result.status;
  outcome.stderrText = result.stderrText;
  std::string report = maskTimestamps(readFile(log));
  std::string kept;
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    end = end == std::string::npos ? report.size() : end + 1;
    if (report.compare(at, 9, "Options: ") != 0) kept.append(report, at, end - at);
    at = end;
  }
  outcome.report = kept;
  outcome.document = nlohmann::json::parse(readFile(json), nullptr, false);
  if (outcome.document.is_object()) outcome.document.erase("options");
  return outcome;
}

// The contract for one target, with each option set.
void expectSameAsFolder(const std::string& profile, const std::string& folder, const std::string& target,
                        const std::string& work) {
  for (const std::vector<std::string>& set : kOptionSets) {
    std::string joined;
    for (const std::string& option : set) joined += option + " ";
    SCOPED_TRACE(joined + target);
    std::vector<std::string> withFolder = set, withProfile = set;
    for (const std::string& a : {std::string("--clean"), std::string("--system-dir"), toolPath(folder)})
      withFolder.push_back(a);
    withProfile.push_back("--profile");
    withProfile.push_back(toolPath(profile));
    const Outcome expected = runWith(withFolder, target, work);
    const Outcome actual = runWith(withProfile, target, work);
    EXPECT_EQ(actual.stderrText, expected.stderrText);
    EXPECT_EQ(actual.status, expected.status);
    EXPECT_EQ(actual.report, expected.report);
    ASSERT_TRUE(expected.document.is_object()) << expected.report;
    EXPECT_EQ(actual.document, expected.document);
  }
}

// Wine's folder, with each of its EXEs copied out of it as target, so that
// every module the EXE imports is found in the system directory. Under Wine a
// run costs far more, and a few EXEs stand for the rest.
TEST(Profiles, WineFolderGivesTheFoldersReports) {
  if (!fs::exists(kWineModules + "/kernel32.dll")) GTEST_SKIP() << "no Wine modules here";
  const std::string work = makeTempDir();
  const std::string profile = work + "/wine.json.gz";
  ToolResult saved = saveProfile(profile, kWineModules);
  ASSERT_EQ(saved.status, 0) << saved.stderrText;
  EXPECT_NE(saved.stderrText.find("API-set schema version 6"), std::string::npos) << saved.stderrText;
  EXPECT_EQ(saved.stdoutText, "");
  EXPECT_LE(fs::file_size(profile), 2u << 20);

  std::vector<std::string> exes;
  for (const fs::directory_entry& entry : fs::directory_iterator(kWineModules)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".exe")) exes.push_back(name);
  }
  std::sort(exes.begin(), exes.end());
  if (runningUnderWine()) {
    std::vector<std::string> some;
    for (size_t i = 0; i < exes.size(); ++i) {
      const std::string& name = exes[i];
      if (i % 8 == 0 || name == "msidb.exe" || name == "winecfg.exe" || name == "regedit.exe") some.push_back(name);
    }
    exes = some;
  }
  fs::create_directory(work + "/prog");
  for (const std::string& exe : exes) {
    fs::copy_file(kWineModules + "/" + exe, work + "/prog/" + exe);
    expectSameAsFolder(profile, kWineModules, work + "/prog/" + exe, work);
    if (HasFailure()) break;  // one target's difference says enough
  }
}

// A Windows 10-like and a Windows 7-like folder: exports by name and ordinal,
// forwarders within the folder, to a missing module and in a loop, a module
// of another machine, names in other cases, and an API-set schema of each
// layout with a host that is there and one that is not.
struct Folders {
  std::string root = makeTempDir();
  std::string prog = root + "/prog";
  std::string win10 = root + "/win10";
  std::string win7 = root + "/win7";

  Folders() {
    fs::create_directories(prog);
    for (const std::string& dir : {win10, win7}) {
      fs::create_directories(dir);
      pe_builder::ModulePlan core;
      core.ordinalBase = 10;
      core.exports = {{10, "tvkOpen", ""},
                      {11, "", ""},
                      {12, "tvkForward", "tvk_Base.tvkBase"},
                      {13, "tvkGone", "tvk_absent.tvkX"},
                      {14, "tvkLoopA", "tvk_core.tvkLoopB"},
                      {15, "tvkLoopB", "tvk_core.tvkLoopA"},
                      {16, "tvkByOrdinal", "tvk_base.#3"}};
      writeModule(dir + "/TVK_Core.dll", core);
      pe_builder::ModulePlan base;
      base.ordinalBase = 1;
      base.exports = {{1, "tvkBase", ""}, {3, "", ""}};
      writeModule(dir + "/tvk_base.dll", base);
      pe_builder::ModulePlan old;
      old.machine = kX86;
      old.pe32plus = false;
      old.exports = {{1, "tvkOld", ""}};
      writeModule(dir + "/tvk_old.dll", old);
    }
    EXPECT_TRUE(pe_builder::writeFile(
        win10 + "/apisetschema.dll",
        api_set_builder::schemaFile(api_set_builder::buildSchema(
            6, {contract("api-ms-win-tvk-core-l1-1-0", "tvk_core.dll"),
                contract("api-ms-win-tvk-gone-l1-1-0", "tvk_nowhere.dll"), contract("ext-ms-win-tvk-none-l1-1-0", "")}))));
    EXPECT_TRUE(pe_builder::writeFile(
        win7 + "/apisetschema.dll",
        api_set_builder::schemaFile(api_set_builder::buildSchema(2, {contract("api-ms-win-tvk-core-l1-1-0", "tvk_base.dll")}))));

    pe_builder::ModulePlan app;
    app.dll = false;
    app.imports = {{"tvk_core.DLL",
                    {byName("tvkOpen"), byOrdinal(11), byOrdinal(19), byName("tvkForward"), byName("tvkGone"),
                     byName("tvkLoopA"), byName("tvkByOrdinal"), byName("tvkNotThere")},
                    false},
                   {"TVK_OLD.dll", {byName("tvkOld")}, false},
                   {"tvk_local.dll", {byName("tvkLocal")}, false},
                   {"tvk_missing.dll", {byName("tvkX")}, false},
                   {"api-ms-win-tvk-core-l1-1-0.dll", {byName("tvkOpen"), byName("tvkBase")}, false},
                   {"api-ms-win-tvk-gone-l1-1-0.dll", {byName("tvkX")}, false},
                   {"ext-ms-win-tvk-none-l1-1-0.dll", {byName("tvkX")}, false},
                   {"tvk_base.dll", {byOrdinal(3)}, true}};
    writeModule(prog + "/app.exe", app);
    // Beside the EXE, and followed: what it imports comes from the profile too.
    pe_builder::ModulePlan local;
    local.imports = {{"tvk_base.dll", {byName("tvkBase"), byName("tvkAbsent")}, false}};
    local.exports = {{1, "tvkLocal", ""}};
    writeModule(prog + "/tvk_local.dll", local);
  }
};

TEST(Profiles, BuiltFoldersGiveTheFoldersReports) {
  Folders at;
  for (const std::string& folder : {at.win10, at.win7}) {
    SCOPED_TRACE(folder);
    const std::string profile = folder + ".json";
    ToolResult saved = saveProfile(profile, folder);
    ASSERT_EQ(saved.status, 0) << saved.stderrText;
    expectSameAsFolder(profile, folder, at.prog + "/app.exe", at.root);
  }
  // The folder's reports say something: the run fails on what is missing.
  const Outcome outcome = runWith({"--exports", "--api-sets", "--profile", toolPath(at.win10 + ".json")},
                                  at.prog + "/app.exe", at.root);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.report.find("  [FOUND] tvk_core.DLL -> " + toolPath(at.win10) +
                                (runningUnderWine() ? "\\" : "/") + "tvk_core.DLL (Machine x64)"),
            std::string::npos)
      << outcome.report;
  EXPECT_NE(outcome.report.find("(forwarded to tvk_absent.tvkX: tvk_absent.dll missing)"), std::string::npos)
      << outcome.report;
}

// Nothing of the captured folder is read: the profile is data. The folder is
// gone, and the profile, kept in gzip form, still gives the same report.
TEST(Profiles, TheCapturedFolderIsNeverRead) {
  Folders at;
  const std::string profile = at.root + "/w10.json.gz";
  ASSERT_EQ(saveProfile(profile, at.win10).status, 0);
  const std::vector<std::string> options = {"--exports", "--api-sets"};
  std::vector<std::string> withFolder = options;
  for (const std::string& a : {std::string("--clean"), std::string("--system-dir"), toolPath(at.win10)})
    withFolder.push_back(a);
  const Outcome before = runWith(withFolder, at.prog + "/app.exe", at.root);
  fs::rename(at.win10, at.root + "/elsewhere");
  std::vector<std::string> withProfile = options;
  withProfile.push_back("--profile");
  withProfile.push_back(toolPath(profile));
  const Outcome after = runWith(withProfile, at.prog + "/app.exe", at.root);
  EXPECT_EQ(after.status, before.status);
  EXPECT_EQ(after.report, before.report);
  EXPECT_EQ(after.document, before.document);
}

TEST(Profiles, OptionsLineAndJsonOptions) {
  Folders at;
  const std::string profile = at.root + "/w7.json";
  ASSERT_EQ(saveProfile(profile, at.win7).status, 0);
  const std::string log = at.root + "/run.log";
  ToolResult result = runTool({"--profile", toolPath(profile), "--json", "-", toolPath(at.prog + "/app.exe"),
                               toolPath(log)},
                              at.root);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(readFile(log).find(expandReport("Options: --profile {D}/w7.json\n", at.root)), std::string::npos);
  const nlohmann::json document = nlohmann::json::parse(result.stdoutText, nullptr, false);
  ASSERT_TRUE(document.is_object()) << result.stdoutText;
  EXPECT_EQ(document["options"]["profile"], toolPath(profile));
  EXPECT_EQ(document["options"]["clean"], true);
  EXPECT_EQ(document["systemDir"], toolPath(at.win7));
}

// Each bad profile is one line on standard error and status 2, and the run
// writes nothing: no log is made.
TEST(Profiles, BadProfilesStopTheRunBeforeTheLog) {
  Folders at;
  const std::string good = at.root + "/good.json";
  ASSERT_EQ(saveProfile(good, at.win10).status, 0);
  const std::string text = readFile(good);
  std::string duplicate = text;
  duplicate.replace(duplicate.find("\"tvk_base.dll\""), 14, "\"TVK_Core.dll\"");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing.json", ""},
      {"image.json", readFile(at.prog + "/app.exe")},
      {"cut.json", text.substr(0, text.size() / 2)},
      {"twice.json", duplicate},
      {"newer.json", "{\"schema\":3}"},
  };
  const std::vector<std::string> problems = {"cannot open the profile", "not a tavrenik profile",
                                             "not a tavrenik profile", "two modules of one name: TVK_",
                                             "a profile of schema 3"};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    const std::string path = at.root + "/" + cases[i].first;
    if (i > 0) writeFile(path, cases[i].second);
    const std::string log = at.root + "/bad.log";
    ToolResult result = runTool({"--exports", "--api-sets", "--profile", toolPath(path), toolPath(at.prog + "/app.exe"),
                                 toolPath(log)},
                                at.root);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.stderrText.starts_with("tavrenik: profile " + toolPath(path) + ": " + problems[i]))
        << result.stderrText;
    EXPECT_EQ(std::count(result.stderrText.begin(), result.stderrText.end(), '\n'), 1) << result.stderrText;
    EXPECT_FALSE(fs::exists(log));
  }
}

// A profile that tavrenik gzipped is read as far as its modules, and a table
// when the run asks for it: a damaged table ends the run as a bad profile
// does, with nothing appended to the log.
TEST(Profiles, ADamagedTableEndsTheRunAsABadProfile) {
  Folders at;
  // A module whose table is most of the profile, and a program importing it.
  pe_builder::ModulePlan big;
  for (uint32_t i = 1; i <= 3000; ++i) big.exports.push_back({i, "tvkFunction" + std::to_string(i * 7919 % 100003), ""});
  writeModule(at.win10 + "/tvk_big.dll", big);
  pe_builder::ModulePlan app;
  app.dll = false;
  app.imports = {{"tvk_big.dll", {byName("tvkFunction7919")}, false}};
  writeModule(at.prog + "/big.exe", app);
  const std::string profile = at.root + "/win10.json.gz";
  ASSERT_EQ(saveProfile(profile, at.win10).status, 0);
  std::string bytes = readFile(profile);
  bytes[bytes.size() / 2] ^= 0x5A;
  writeFile(profile, bytes);
  const std::string log = at.root + "/run.log";
  ToolResult result = runTool({"--profile", toolPath(profile), toolPath(at.prog + "/big.exe"), toolPath(log)}, at.root);
  EXPECT_EQ(result.status, 0) << "without --exports no table is read";
  const std::string before = readFile(log);
  result = runTool({"--exports", "--profile", toolPath(profile), toolPath(at.prog + "/big.exe"), toolPath(log)}, at.root);
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.stderrText.starts_with("tavrenik: profile " + toolPath(profile) + ": exports of tvk_big.dll: "))
      << result.stderrText;
  EXPECT_EQ(std::count(result.stderrText.begin(), result.stderrText.end(), '\n'), 1) << result.stderrText;
  EXPECT_EQ(readFile(log), before);
}

TEST(Profiles, SaveProfileStatuses) {
  Folders at;
  // No TARGET, and --profile's folder option clashes: bad command lines.
  EXPECT_EQ(runTool({"--save-profile", "p.json", "app.exe"}, at.root).status, 2);
  EXPECT_EQ(runTool({"--profile", "p.json", "--system-dir", toolPath(at.win10), "app.exe"}, at.root).status, 2);
  // A folder that is not there.
  ToolResult missing = runTool({"--save-profile", "p.json", "--system-dir", toolPath(at.root + "/none")}, at.root);
  EXPECT_EQ(missing.status, 2);
  EXPECT_FALSE(fs::exists(at.root + "/p.json"));
  // A file that cannot be written, and one of the folder's own modules.
  EXPECT_EQ(saveProfile(at.root + "/no/such/dir/p.json", at.win10).status, 3);
  const std::string module = readFile(at.win10 + "/tvk_base.dll");
  ToolResult over = saveProfile(at.win10 + "/tvk_base.dll", at.win10);
  EXPECT_EQ(over.status, 3) << over.stderrText;
  EXPECT_EQ(readFile(at.win10 + "/tvk_base.dll"), module);
  // A file in the folder that is no image is left out and counted.
  writeFile(at.win10 + "/notes.txt", "not an image");
  ToolResult saved = saveProfile(at.root + "/p.json", at.win10);
  EXPECT_EQ(saved.status, 0);
  EXPECT_NE(saved.stderrText.find("4 images, API-set schema version 6; left out: 1 files that are not images"),
            std::string::npos)
      << saved.stderrText;
}

// A profile the Windows build saves under Wine from its own system directory,
// read by the Linux build: the same found lines for the same target.
TEST(Profiles, TheWindowsBuildsProfileReadByTheLinuxBuild) {
  const char* linuxExe = std::getenv("TAVRENIK_LINUX_EXE");
  if (!runningUnderWine() || linuxExe == nullptr || *linuxExe == '\0') GTEST_SKIP() << "needs both builds";
  if (!fs::exists(kWineModules + "/winecfg.exe")) GTEST_SKIP() << "no Wine modules here";
  const std::string work = makeTempDir();
  fs::copy_file(kWineModules + "/winecfg.exe", work + "/winecfg.exe");
  const std::string profile = work + "/wine-system32.json.gz";
  ToolResult saved = runTool({"--save-profile", toolPath(profile)}, work);
  ASSERT_EQ(saved.status, 0) << saved.stderrText;
  ToolResult windows = runTool({"--clean", "--exports", "--stdout", toolPath(work + "/winecfg.exe")}, work);

  const std::string runner = std::getenv("TAVRENIK_RUNNER"), exe = std::getenv("TAVRENIK_EXE");
  setenv("TAVRENIK_RUNNER", "native", 1);
  setenv("TAVRENIK_EXE", linuxExe, 1);
  ToolResult linux = runTool({"--exports", "--profile", profile, "--stdout", work + "/winecfg.exe"}, work);
  setenv("TAVRENIK_RUNNER", runner.c_str(), 1);
  setenv("TAVRENIK_EXE", exe.c_str(), 1);

  auto importLines = [](const std::string& report) {
    std::string lines;
    size_t at = 0;
    while (at < report.size()) {
      size_t end = report.find('\n', at);
      end = end == std::string::npos ? report.size() : end + 1;
      std::string line = report.substr(at, end - at);
      line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
      if (line.starts_with("  ")) lines += line;
      at = end;
    }
    return lines;
  };
  EXPECT_EQ(linux.status, windows.status);
  EXPECT_NE(importLines(windows.stdoutText).find(" -> C:\\windows\\system32\\"),
            std::string::npos)
      << windows.stdoutText;
  EXPECT_EQ(importLines(linux.stdoutText), importLines(windows.stdoutText)) << linux.stderrText;
}

// A file whose name the profile reader would refuse (DEL, a control
// character, `:` or `\` in a Linux name) is left out of the capture and
// counted: the profile it writes reads.
TEST(Profiles, NamesAProfileCannotHoldAreLeftOutAndCounted) {
  Folders at;
  const std::vector<std::string> odd = {"tvk\x7F.dll", "tvk\x01.dll", "tvk:x.dll", "tvk\\x.dll"};
  for (const std::string& name : odd) fs::copy_file(at.win10 + "/tvk_base.dll", at.win10 + "/" + name);
  const std::string profile = at.root + "/odd.json.gz";
  ToolResult saved = saveProfile(profile, at.win10);
  ASSERT_EQ(saved.status, 0) << saved.stderrText;
  EXPECT_NE(saved.stderrText.find("; left out: 0 files that are not images, 4 names a profile cannot hold"),
            std::string::npos)
      << saved.stderrText;
  const Outcome outcome = runWith({"--exports", "--profile", toolPath(profile)}, at.prog + "/app.exe", at.root);
  EXPECT_EQ(outcome.stderrText, "");
  EXPECT_EQ(outcome.status, 1);
}

// A folder holding names equal but for letter case, of other machines: the
// profile run finds what the folder run finds, the name spelled as imported
// first. (Which one Wine finds for a name spelled as neither depends on its
// listing, so that case is the Linux build's alone.)
TEST(Profiles, NamesEqualButForCaseAnswerAsTheFolder) {
  Folders at;
  pe_builder::ModulePlan x86;
  x86.machine = kX86;
  x86.pe32plus = false;
  x86.exports = {{1, "tvkTwin", ""}};
  writeModule(at.win10 + "/TVK_TWIN.dll", x86);
  pe_builder::ModulePlan x64;
  x64.exports = {{1, "tvkTwin", ""}};
  writeModule(at.win10 + "/tvk_twin.dll", x64);
  std::vector<std::string> spellings = {"tvk_twin.dll", "TVK_TWIN.dll"};
  if (!runningUnderWine()) spellings.push_back("Tvk_Twin.dll");
  const std::string profile = at.root + "/twins.json.gz";
  ToolResult saved = saveProfile(profile, at.win10);
  ASSERT_EQ(saved.status, 0) << saved.stderrText;
  for (const std::string& spelling : spellings) {
    pe_builder::ModulePlan app;
    app.dll = false;
    app.imports = {{spelling, {byName("tvkTwin")}, false}};
    writeModule(at.prog + "/twin.exe", app);
    expectSameAsFolder(profile, at.win10, at.prog + "/twin.exe", at.root);
  }
}

}  // namespace
