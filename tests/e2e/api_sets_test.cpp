// --api-sets end to end: each contract resolved through the schema of the
// system directory in effect, its host looked for there, against folders
// made like those of Windows 7 and 10 and against Wine's own.
#include <gtest/gtest.h>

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

// The folder of Wine's own modules, set at build time; the last test skips itself when it holds no
// schema.
const std::string kWineModules = TAVRENIK_WINE_DLL_DIR;

// ASSERT here ends only this helper on a failed write, so the test goes on and fails later on what
// is missing.
void writeModule(const std::string& path, const pe_builder::ModulePlan& plan) {
  ASSERT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(pe_builder::moduleImage(plan))));
}

// Ordinals count from 1 in the order given and the forward field is left empty, e.g. {"_initterm",
// "_cexit"} gives ordinals 1 and 2, both plain exports.
pe_builder::ModulePlan exporting(const std::vector<std::string>& names) {
  pe_builder::ModulePlan plan;
  uint32_t ordinal = 1;
  for (const std::string& name : names) plan.exports.push_back({ordinal++, name, ""});
  return plan;
}

// The schema goes into apisetschema.dll, the file name the tool's notes report for a system
// directory.
void writeSchema(const std::string& dir, uint32_t version, const std::vector<api_set_builder::Contract>& contracts) {
  fs::create_directories(dir);
  ASSERT_TRUE(pe_builder::writeFile(dir + "/apisetschema.dll",
                                    api_set_builder::schemaFile(api_set_builder::buildSchema(version, contracts))));
}

// {root}/prog/app.exe importing the C runtime and path contracts, as a
// program built with a current Visual C++ and Python do.
struct Layout {
  // Each Layout gets a fresh temporary root, with the program folder and the two system
  // directories side by side under it.
  std::string root = makeTempDir();
  std::string prog = root + "/prog";
  std::string win7 = root + "/win7";
  std::string win10 = root + "/win10";
  Layout() {
    fs::create_directory(prog);
    pe_builder::ModulePlan app;
    app.dll = false;
    // app.exe takes _initterm and _cexit from the runtime contract and PathCchCombineEx from the
    // path contract. The --exports run later depends on _cexit.
    app.imports = {{"api-ms-win-crt-runtime-l1-1-0.dll", {byName("_initterm"), byName("_cexit")}, false},
                   {"api-ms-win-core-path-l1-1-0.dll", {byName("PathCchCombineEx")}, false}};
    writeModule(prog + "/app.exe", app);
    // Windows 7 before the C runtime update: neither contract.
    writeSchema(win7, 2, {contract("api-ms-win-core-console-l1-1-0", "kernel32.dll")});
    // Windows 10 (hosts named for these tests, since Wine puts its own
    // modules in place of files named like them).
    writeSchema(win10, 6,
                {contract("api-ms-win-crt-runtime-l1-1-0", "tvk_ucrtbase.dll"),
                 contract("api-ms-win-core-path-l1-1-0", "tvk_kernelbase.dll"),
                 contract("ext-ms-win-tvk-absent-l1-1-0", ""),
                 contract("api-ms-win-tvk-odd-l1-1-0", "tvk\x01host.dll")});
    // Each host exports only what the checks need. tvk_ucrtbase.dll lacks _cexit, which gives the
    // single missing export in the --exports run.
    writeModule(win10 + "/tvk_ucrtbase.dll", exporting({"_initterm"}));
    writeModule(win10 + "/tvk_kernelbase.dll", exporting({"PathCchCombineEx"}));
  }
  // Runs the tool on prog/target with its working directory in prog and the log under root. It
  // returns the status and the log with timestamps masked. The old log is removed first, so a run
  // that writes none cannot pass on an earlier report. Nothing may go to standard output.
  WalkRun run(const std::vector<std::string>& options, const std::string& target = "app.exe") const {
    std::string log = root + "/run.log";
    fs::remove(log);
    std::vector<std::string> args = options;
    args.push_back(toolPath(prog + "/" + target));
    args.push_back(toolPath(log));
    ToolResult result = runTool(args, prog);
    EXPECT_EQ(result.stdoutText, "");
    return {result.status, maskTimestamps(readFile(log))};
  }
  // The whole report the log must hold: the header with target and folder, then body, with {D}
  // standing for root and {TS} for the masked time.
  std::string expected(const std::string& body, const std::string& target = "app.exe") const {
    return expandReport("\n[{TS}] ===== tavrenik =====\nTarget: {D}/prog/" + target + "\nExeDir: {D}/prog\n" + body,
                        root);
  }
};

TEST(ApiSets, Windows7FolderWithoutTheContracts) {
  Layout at;
  const std::string win7 = toolPath(at.win7);
  WalkRun run = at.run({"--api-sets", "--clean", "--system-dir", win7});
  // Status 1 when any import is missing and 0 when all are found, as every run in these tests
  // shows.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.report, at.expected("Options: --api-sets --clean --system-dir " + win7 +
                                    "\nEXE Machine: x64\n"
                                    "\n[MOD] {D}/prog/app.exe (Machine x64)\n"
                                    "  [MISSING] api-ms-win-crt-runtime-l1-1-0.dll\n"
                                    "  [MISSING] api-ms-win-core-path-l1-1-0.dll\n"
                                    "\nSummary: missing=2 archMismatch=0 scannedModules=1\n"
                                    "===== end tavrenik =====\n"));

  // With the contract DLLs beside the EXE, as an app-local C runtime has
  // them: found there, and followed as any module of the program.
  writeModule(at.prog + "/api-ms-win-crt-runtime-l1-1-0.dll", exporting({"_initterm", "_cexit"}));
  // Contract files beside the EXE are found by name in the program folder, and each is scanned as
  // a module, giving three scanned modules. Their [MOD] sections come path contract first, not in
  // import order.
  writeModule(at.prog + "/api-ms-win-core-path-l1-1-0.dll", exporting({"PathCchCombineEx"}));
  run = at.run({"--api-sets", "--clean", "--system-dir", win7});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.report, at.expected("Options: --api-sets --clean --system-dir " + win7 +
                                    "\nEXE Machine: x64\n"
                                    "\n[MOD] {D}/prog/app.exe (Machine x64)\n"
                                    "  [FOUND] api-ms-win-crt-runtime-l1-1-0.dll -> "
                                    "{D}/prog/api-ms-win-crt-runtime-l1-1-0.dll (Machine x64)\n"
                                    "  [FOUND] api-ms-win-core-path-l1-1-0.dll -> "
                                    "{D}/prog/api-ms-win-core-path-l1-1-0.dll (Machine x64)\n"
                                    "\n[MOD] {D}/prog/api-ms-win-core-path-l1-1-0.dll (Machine x64)\n"
                                    "\n[MOD] {D}/prog/api-ms-win-crt-runtime-l1-1-0.dll (Machine x64)\n"
                                    "\nSummary: missing=0 archMismatch=0 scannedModules=3\n"
                                    "===== end tavrenik =====\n"));
}

TEST(ApiSets, Windows10FolderResolvesThroughTheHosts) {
  Layout at;
  // Contracts without host and with a host name holding a control
  // character, from a second target.
  writeImage(at.prog + "/odd.exe", {"ext-ms-win-tvk-absent-l1-1-0.dll", "api-ms-win-tvk-odd-l1-1-0.dll"}, {}, kX64,
             false);
  // The contract DLLs beside the EXE do not count once the schema knows
  // the contract: Windows takes the host.
  writeModule(at.prog + "/api-ms-win-crt-runtime-l1-1-0.dll", exporting({}));
  // found is reused below: the runtime contract resolves to its host with the (api-set) mark,
  // though a file of the contract's own name sits beside the EXE.
  const std::string win10 = toolPath(at.win10);
  const std::string found =
      "  [FOUND] api-ms-win-crt-runtime-l1-1-0.dll -> {D}/win10/tvk_ucrtbase.dll (Machine x64) (api-set)\n";
  // Only app.exe is scanned (scannedModules=1); here a host reached through a contract gets no
  // [MOD] section of its own.
  WalkRun run = at.run({"--api-sets", "--clean", "--system-dir", win10});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.report, at.expected("Options: --api-sets --clean --system-dir " + win10 +
                                    "\nEXE Machine: x64\n"
                                    "\n[MOD] {D}/prog/app.exe (Machine x64)\n" + found +
                                    "  [FOUND] api-ms-win-core-path-l1-1-0.dll -> {D}/win10/tvk_kernelbase.dll "
                                    "(Machine x64) (api-set)\n"
                                    "\nSummary: missing=0 archMismatch=0 scannedModules=1\n"
                                    "===== end tavrenik =====\n"));

  // The functions imported from a contract are looked for in its host.
  run = at.run({"--system-dir", win10, "--api-sets", "--exports", "--clean"});
  // _cexit is looked for in tvk_ucrtbase.dll, which exports only _initterm. The result is one
  // missing export and no missing module, and the summary gains a missingExports count.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.report.find(expandReport("\n" + found + "    [MISSING-EXPORT] _cexit\n", at.root)),
            std::string::npos)
      << run.report;
  EXPECT_NE(run.report.find("missing=0 archMismatch=0 scannedModules=1 missingExports=1\r\n"), std::string::npos);

  // A host not in the system directory.
  fs::remove(at.win10 + "/tvk_kernelbase.dll");
  // With the path host gone, the contract is missing and its line names the host the schema gave.
  run = at.run({"--api-sets", "--clean", "--system-dir", win10});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.report, at.expected("Options: --api-sets --clean --system-dir " + win10 +
                                    "\nEXE Machine: x64\n"
                                    "\n[MOD] {D}/prog/app.exe (Machine x64)\n" + found +
                                    "  [MISSING] api-ms-win-core-path-l1-1-0.dll (api-set -> tvk_kernelbase.dll)\n"
                                    "\nSummary: missing=1 archMismatch=0 scannedModules=1\n"
                                    "===== end tavrenik =====\n"));

  // An empty host is reported as "without host". The control character in the other host name
  // shows as '?' in the report.
  run = at.run({"--api-sets", "--clean", "--system-dir", win10}, "odd.exe");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.report, at.expected("Options: --api-sets --clean --system-dir " + win10 +
                                    "\nEXE Machine: x64\n"
                                    "\n[MOD] {D}/prog/odd.exe (Machine x64)\n"
                                    "  [MISSING] ext-ms-win-tvk-absent-l1-1-0.dll (api-set without host)\n"
                                    "  [MISSING] api-ms-win-tvk-odd-l1-1-0.dll (api-set -> tvk?host.dll)\n"
                                    "\nSummary: missing=2 archMismatch=0 scannedModules=1\n"
                                    "===== end tavrenik =====\n",
                                    "odd.exe"));
}

// No schema, or one that cannot be read: a note, and each contract searched
// for as any module.
TEST(ApiSets, WithoutASchemaContractsAreSearchedForAsModules) {
  // bare holds only the path contract, so the fallback search finds it there while the runtime
  // contract stays missing.
  Layout at;
  const std::string bare = at.root + "/bare";
  fs::create_directory(bare);
  writeModule(bare + "/api-ms-win-core-path-l1-1-0.dll", exporting({}));
  // The first pass writes no schema file, because an empty content skips the write. Later passes
  // write text that is no schema, then a bare MZ. Each pass expects the same note and the same
  // fallback.
  for (const char* content : {"", "not a schema", "MZ"}) {
    if (*content) writeFile(bare + "/apisetschema.dll", content);
    WalkRun run = at.run({"--api-sets", "--clean", "--system-dir", toolPath(bare)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.report, at.expected("Options: --api-sets --clean --system-dir " + toolPath(bare) +
                                      "\n[NOTE] no API-set schema: {D}/bare/apisetschema.dll\n"
                                      "EXE Machine: x64\n"
                                      "\n[MOD] {D}/prog/app.exe (Machine x64)\n"
                                      "  [MISSING] api-ms-win-crt-runtime-l1-1-0.dll\n"
                                      "  [FOUND] api-ms-win-core-path-l1-1-0.dll -> "
                                      "{D}/bare/api-ms-win-core-path-l1-1-0.dll (Machine x64)\n"
                                      "\nSummary: missing=1 archMismatch=0 scannedModules=1\n"
                                      "===== end tavrenik =====\n"))
        << content;
  }
  // A system directory that is not there: both notes.
  WalkRun run = at.run({"--api-sets", "--system-dir", toolPath(at.root + "/none"), "--clean"});
  // A directory that does not exist gives its own note before the schema note, and both come ahead
  // of the EXE machine line.
  EXPECT_NE(run.report.find(expandReport("\n[NOTE] system directory not found: {D}/none\n"
                                         "[NOTE] no API-set schema: {D}/none/apisetschema.dll\nEXE Machine: x64\n",
                                         at.root)),
            std::string::npos)
      << run.report;
}

TEST(ApiSets, JsonTellsHowEachImportWasResolved) {
  Layout at;
  // mixed.exe imports four names: a contract with a host, one with an empty host, one the schema
  // lacks, and a plain module found nowhere.
  writeImage(at.prog + "/mixed.exe",
             {"api-ms-win-crt-runtime-l1-1-0.dll", "ext-ms-win-tvk-absent-l1-1-0.dll", "api-ms-win-tvk-new-l1-1-0.dll",
              "tvk_missing.dll"},
             {}, kX64, false);
  const std::string target = toolPath(at.prog + "/mixed.exe"), log = toolPath(at.root + "/json.log");
  // "--json -" sends the document to standard output, while the text report still goes to the LOG
  // file.
  ToolResult run = runTool({"--api-sets", "--clean", "--system-dir", toolPath(at.win10), "--json", "-", target, log},
                           at.prog);
  EXPECT_EQ(run.status, 1);
  nlohmann::json doc = nlohmann::json::parse(run.stdoutText, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << run.stdoutText;
  EXPECT_EQ(doc["options"]["apiSets"], true);
  // The schema object holds its path and the version read, 6 as Layout wrote it.
  EXPECT_EQ(doc["apiSetSchema"], nlohmann::json({{"path", toolPath(at.win10 + "/apisetschema.dll")}, {"version", 6}}));
  const nlohmann::json& imports = doc["modules"][0]["imports"];
  ASSERT_EQ(imports.size(), 4u);
  EXPECT_EQ(imports[0]["kind"], "found");
  EXPECT_EQ(imports[0]["path"], toolPath(at.win10 + "/tvk_ucrtbase.dll"));
  // apiSet holds the host when the schema names one, and a null host when the schema's host is
  // empty. For names resolved as plain modules the whole apiSet is null.
  EXPECT_EQ(imports[0]["apiSet"], nlohmann::json({{"host", "tvk_ucrtbase.dll"}}));
  EXPECT_EQ(imports[1]["kind"], "missing");
  EXPECT_EQ(imports[1]["apiSet"], nlohmann::json({{"host", nullptr}}));
  EXPECT_EQ(imports[2]["kind"], "missing");  // not in the schema: searched for as any module
  EXPECT_EQ(imports[2]["apiSet"], nullptr);
  EXPECT_EQ(imports[3]["apiSet"], nullptr);

  // No schema: its path, no version.
  run = runTool({"--api-sets", "--clean", "--system-dir", toolPath(at.prog), "--json", "-", target, log}, at.prog);
  doc = nlohmann::json::parse(run.stdoutText, nullptr, false);
  // The program folder has no schema, so the version is null while the path is still given.
  EXPECT_EQ(doc["apiSetSchema"], nlohmann::json({{"path", toolPath(at.prog + "/apisetschema.dll")}, {"version", nullptr}}));

  // Without the option the document is what it was: contracts skipped, no
  // new keys.
  run = runTool({"--clean", "--system-dir", toolPath(at.win10), "--json", "-", target, log}, at.prog);
  // Without --api-sets a contract import keeps only its name and the kind skip.
  doc = nlohmann::json::parse(run.stdoutText, nullptr, false);
  EXPECT_FALSE(doc.contains("apiSetSchema"));
  EXPECT_FALSE(doc["options"].contains("apiSets"));
  EXPECT_EQ(doc["modules"][0]["imports"][0], nlohmann::json({{"name", "api-ms-win-crt-runtime-l1-1-0.dll"}, {"kind", "skip"}}));
}

// The loader asks its schema about every name beginning "api-" or "ext-",
// not only "api-ms-win-" and "ext-ms-win-" ones (Wine's own schema holds
// ext-ms-onecore-* contracts), and so do forwarders. A host holding U+0000
// names no file, though the text before it names one. Against the folder
// and a profile saved from it, for both layouts that know "ext-".
TEST(ApiSets, EveryNameTheSchemaHoldsIsResolvedThroughIt) {
  const std::string root = makeTempDir();
  const std::string prog = root + "/prog", sys = root + "/sys";
  fs::create_directories(prog);
  fs::create_directories(sys);
  pe_builder::ModulePlan app;
  app.dll = false;
  // Five contract imports are added: lower-case ext-ms-onecore, a mixed-case short api- name, a
  // host cut at a NUL, a contract with an empty host, and one the schema lacks. The schema's NUL
  // host is built with an explicit length so the NUL and zz.dll survive in it.
  for (const char* contract : {"ext-ms-onecore-tvk-l1-1-0.dll", "Api-Tvk-Short-L1-1-0.dll", "api-ms-win-tvk-nul-l1-1-0.dll",
                               "ext-ms-onecore-tvk-none-l1-1-0.dll", "ext-ms-onecore-tvk-unlisted-l1-1-0.dll"})
    app.imports.push_back({contract, {byName("Fn")}, false});
  // tvk_fwd.dll supplies four functions, each forwarded to a contract.
  app.imports.push_back({"tvk_fwd.dll", {byName("FwdOne"), byName("FwdGone"), byName("FwdNone"), byName("FwdSplit")}, false});
  writeModule(prog + "/app.exe", app);
  pe_builder::ModulePlan forwarding;
  // FwdOne resolves through the onecore host. FwdGone names a function that host lacks. FwdNone
  // goes to a contract without a host. FwdSplit goes to a contract whose host depends on the
  // module that forwards.
  forwarding.exports = {{1, "FwdOne", "ext-ms-onecore-tvk-l1-1-0.Fn"},
                        {2, "FwdGone", "ext-ms-onecore-tvk-l1-1-0.Gone"},
                        {3, "FwdNone", "ext-ms-onecore-tvk-none-l1-1-0.Fn"},
                        {4, "FwdSplit", "api-tvk-split-l1-1-0.Split"}};
  writeModule(prog + "/tvk_fwd.dll", forwarding);
  for (const char* host : {"tvk_onecore.dll", "tvk_short.dll", "tvk_good.dll"}) writeModule(sys + "/" + host, exporting({"Fn"}));
  writeModule(sys + "/tvk_plain.dll", exporting({"Fn"}));
  // tvk_special.dll, the host the split contract names for TVK_FWD.DLL, exports Split, while the
  // default tvk_plain.dll does not. So FwdSplit resolves only through the host given for
  // tvk_fwd.dll, matched in spite of the letter case.
  writeModule(sys + "/tvk_special.dll", exporting({"Split"}));
  // The contract forwarded to gives the forwarding module a host of its own.
  const std::vector<api_set_builder::Contract> contracts = {
      contract("ext-ms-onecore-tvk-l1-1-0", "tvk_onecore.dll"),
      contract("api-tvk-short-l1-1-0", "tvk_short.dll"),
      contract("api-ms-win-tvk-nul-l1-1-0", std::string("tvk_good.dll\0zz.dll", 19)),
      contract("ext-ms-onecore-tvk-none-l1-1-0", ""),
      {"api-tvk-split-l1-1-0", {{"", "tvk_plain.dll"}, {"TVK_FWD.DLL", "tvk_special.dll"}}}};

  const std::string log = root + "/run.log";
  // Unlike Layout::run, this also requires standard error to be empty.
  auto run = [&](std::vector<std::string> options) {
    fs::remove(log);
    options.push_back(toolPath(prog + "/app.exe"));
    options.push_back(toolPath(log));
    const ToolResult result = runTool(options, prog);
    EXPECT_EQ(result.stdoutText + result.stderrText, "");
    return WalkRun{result.status, maskTimestamps(readFile(log))};
  };
  // The report for app.exe with body as its import lines, followed by an empty tvk_fwd.dll section
  // and the given summary.
  auto expected = [&](const std::string& options, const std::string& body, const std::string& summary) {
    return expandReport("\n[{TS}] ===== tavrenik =====\nTarget: {D}/prog/app.exe\nExeDir: {D}/prog\nOptions: " + options +
                            "\nEXE Machine: x64\n\n[MOD] {D}/prog/app.exe (Machine x64)\n" + body +
                            "\n[MOD] {D}/prog/tvk_fwd.dll (Machine x64)\n\nSummary: " + summary +
                            "\n===== end tavrenik =====\n",
                        root);
  };
  // One set of import lines serves both schema versions, the folder run and the profile run alike.
  const std::string resolved =
      "  [FOUND] ext-ms-onecore-tvk-l1-1-0.dll -> {D}/sys/tvk_onecore.dll (Machine x64) (api-set)\n"
      "  [FOUND] Api-Tvk-Short-L1-1-0.dll -> {D}/sys/tvk_short.dll (Machine x64) (api-set)\n"
      "  [MISSING] api-ms-win-tvk-nul-l1-1-0.dll (api-set -> tvk_good.dll?zz.dll)\n"
      "  [MISSING] ext-ms-onecore-tvk-none-l1-1-0.dll (api-set without host)\n"
      "  [MISSING] ext-ms-onecore-tvk-unlisted-l1-1-0.dll\n"
      "  [FOUND] tvk_fwd.dll -> {D}/prog/tvk_fwd.dll (Machine x64)\n"
      "    [MISSING-EXPORT] FwdGone (forwarded to ext-ms-onecore-tvk-l1-1-0.Gone: not exported)\n"
      "    [MISSING-EXPORT] FwdNone (forwarded to ext-ms-onecore-tvk-none-l1-1-0.Fn: "
      "ext-ms-onecore-tvk-none-l1-1-0.dll missing)\n";
  // The three missing modules are the NUL-host, hostless and unlisted contracts. The two missing
  // exports are FwdGone and FwdNone. The two scanned modules are app.exe and tvk_fwd.dll.
  const std::string resolvedSummary = "missing=3 archMismatch=0 scannedModules=2 missingExports=2";
  for (uint32_t version : {4u, 6u}) {
    SCOPED_TRACE(version);
    // Each version rewrites the schema in sys before both the folder run and the profile save.
    writeSchema(sys, version, contracts);
    const std::string folder = "--api-sets --exports --clean --system-dir " + toolPath(sys);
    WalkRun folderRun = run({"--api-sets", "--exports", "--clean", "--system-dir", toolPath(sys)});
    EXPECT_EQ(folderRun.status, 1);
    EXPECT_EQ(folderRun.report, expected(folder, resolved, resolvedSummary));

    const std::string profile = root + "/sys.json";
    // The profile is saved from sys, with root as the working directory, and must succeed before
    // it is used.
    ASSERT_EQ(runTool({"--save-profile", toolPath(profile), "--system-dir", toolPath(sys)}, root).status, 0);
    // The profile run gives no --system-dir, which --profile cannot be combined with.
    WalkRun profileRun = run({"--api-sets", "--exports", "--profile", toolPath(profile)});
    EXPECT_EQ(profileRun.status, 1);
    EXPECT_EQ(profileRun.report,
              expected("--api-sets --exports --profile " + toolPath(profile), resolved, resolvedSummary));
  }

  // Without --api-sets nothing changes: only "api-ms-win-" and "ext-ms-win-"
  // names are passed over, and every other name is a module's.
  WalkRun plain = run({"--exports", "--clean", "--system-dir", toolPath(sys)});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.report,
            expected("--exports --clean --system-dir " + toolPath(sys),
                     "  [MISSING] ext-ms-onecore-tvk-l1-1-0.dll\n"
                     "  [MISSING] Api-Tvk-Short-L1-1-0.dll\n"
                     "  [SKIP] api-ms-win-tvk-nul-l1-1-0.dll (api-set)\n"
                     "  [MISSING] ext-ms-onecore-tvk-none-l1-1-0.dll\n"
                     "  [MISSING] ext-ms-onecore-tvk-unlisted-l1-1-0.dll\n"
                     "  [FOUND] tvk_fwd.dll -> {D}/prog/tvk_fwd.dll (Machine x64)\n"
                     "    [MISSING-EXPORT] FwdOne (forwarded to ext-ms-onecore-tvk-l1-1-0.Fn: "
                     "ext-ms-onecore-tvk-l1-1-0.dll missing)\n"
                     "    [MISSING-EXPORT] FwdGone (forwarded to ext-ms-onecore-tvk-l1-1-0.Gone: "
                     "ext-ms-onecore-tvk-l1-1-0.dll missing)\n"
                     "    [MISSING-EXPORT] FwdNone (forwarded to ext-ms-onecore-tvk-none-l1-1-0.Fn: "
                     "ext-ms-onecore-tvk-none-l1-1-0.dll missing)\n"
                     "    [MISSING-EXPORT] FwdSplit (forwarded to api-tvk-split-l1-1-0.Split: "
                     "api-tvk-split-l1-1-0.dll missing)\n",
                     "missing=4 archMismatch=0 scannedModules=2 missingExports=4"));
}

// Wine's own folder and schema: the C runtime contract through ucrtbase.dll,
// the path contract through kernelbase.dll.
TEST(ApiSets, WinesFolderAndSchema) {
  if (!fs::exists(kWineModules + "/apisetschema.dll")) GTEST_SKIP() << "no Wine schema here";
  Layout at;
  const std::string wine = toolPath(kWineModules);
  // Wine's own schema must find both hosts among its own modules with no missing import.
  WalkRun run = at.run({"--api-sets", "--clean", "--system-dir", wine});
  EXPECT_EQ(run.status, 0) << run.report;
  for (const std::string module : {"ucrtbase.dll", "kernelbase.dll"}) {
    const std::string contract = module == "ucrtbase.dll" ? "api-ms-win-crt-runtime-l1-1-0.dll" : "api-ms-win-core-path-l1-1-0.dll";
    const std::string start = "  [FOUND] " + contract + " -> " + toolPath(kWineModules + "/" + module) + " (";
    const size_t at_ = run.report.find(start);
    ASSERT_NE(at_, std::string::npos) << run.report;
    // The line is taken up to its CR LF and must end with the machine and api-set marks, whatever
    // lies between the path and them.
    const size_t end = run.report.find("\r\n", at_);
    EXPECT_TRUE(run.report.substr(at_, end - at_).ends_with(" (Machine x64) (api-set)")) << run.report;
  }
  // No [NOTE]: both the directory and its schema were read.
  EXPECT_EQ(run.report.find("[NOTE]"), std::string::npos);

  // Its ext-ms-onecore-* contracts, which Wine's loader resolves to these
  // hosts, imported and forwarded to.
  pe_builder::ModulePlan onecore;
  onecore.dll = false;
  // onecore.exe imports three ext-ms-onecore contracts and tvk_fwd.dll, whose only export forwards
  // to the shlwapi contract.
  onecore.imports = {{"ext-ms-onecore-shlwapi-l1-1-0.dll", {byName("StrChrW")}, false},
                     {"ext-ms-onecore-hlink-l1-1-0.dll", {byName("HlinkCreateFromString")}, false},
                     {"ext-ms-onecore-dcomp-l1-1-0.dll", {byName("DCompositionCreateDevice")}, false},
                     {"tvk_fwd.dll", {byName("FwdStrChr")}, false}};
  writeModule(at.prog + "/onecore.exe", onecore);
  pe_builder::ModulePlan forwarding;
  forwarding.exports = {{1, "FwdStrChr", "ext-ms-onecore-shlwapi-l1-1-0.StrChrW"}};
  writeModule(at.prog + "/tvk_fwd.dll", forwarding);
  run = at.run({"--api-sets", "--exports", "--clean", "--system-dir", wine}, "onecore.exe");
  EXPECT_EQ(run.status, 0) << run.report;
  for (const std::string module : {"shlwapi", "hlink", "dcomp"}) {
    // Each host is expected as the Wine module named after the contract's middle part, e.g.
    // shlwapi.dll.
    const std::string start = "  [FOUND] ext-ms-onecore-" + module + "-l1-1-0.dll -> " +
                              toolPath(kWineModules + "/" + module + ".dll") + " (";
    const size_t at_ = run.report.find(start);
    ASSERT_NE(at_, std::string::npos) << run.report;
    const size_t end = run.report.find("\r\n", at_);
    EXPECT_TRUE(run.report.substr(at_, end - at_).ends_with(" (Machine x64) (api-set)")) << run.report;
  }
  // onecore.exe and tvk_fwd.dll are the two scanned modules. The forwarded StrChrW is found
  // through the shlwapi host, so no export is missing.
  EXPECT_NE(run.report.find("missing=0 archMismatch=0 scannedModules=2 missingExports=0\r\n"), std::string::npos)
      << run.report;
}

}  // namespace
