// --exports end to end: each imported function looked up in the module that
// provides it, forwarders followed, and what is not checked left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/e2e/program_folder.h"
#include "tests/e2e/tool_runner.h"
#include "pe/records.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace {

using pe_builder::byName;
using pe_builder::byOrdinal;

// ASSERT_TRUE in a void helper returns from the helper only, so the calling test goes on after a
// failed write.
void writeModule(const std::string& path, const pe_builder::ModulePlan& plan) {
  ASSERT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(pe_builder::moduleImage(plan))));
}

// Only x86 gets the 32-bit format (pe32plus false); every other machine gets PE32+.
pe_builder::ModulePlan exporting(std::vector<pe_builder::Export> exports, uint16_t machine = kX64) {
  pe_builder::ModulePlan plan;
  plan.machine = machine;
  plan.pe32plus = machine != kX86;
  plan.exports = std::move(exports);
  return plan;
}

// tvk_lib.dll at ordinals 1 to 10: functions, one by ordinal only, and
// forwarders of every outcome. Its second version lacks Beta and ordinal 3.
pe_builder::ModulePlan library(bool secondVersion) {
  // FwdLoopA and FwdLoopB forward to each other, the second through a different case and a ".dll"
  // suffix. FwdByOrdinal names ordinal 7 of tvk_other, which exports that ordinal without a name.
  std::vector<pe_builder::Export> exports = {
      {1, "Alpha", ""},
      {4, "FwdPresent", "tvk_other.Target"},
      {5, "FwdNoDll", "tvk_nowhere.Fn"},
      {6, "FwdNoFunc", "tvk_other.Nope"},
      {7, "FwdApiSet", "api-ms-win-core-tvk-l1-1-0.Fn"},
      {8, "FwdLoopA", "tvk_lib.FwdLoopB"},
      {9, "FwdLoopB", "TVK_LIB.dll.FwdLoopA"},
      {10, "FwdByOrdinal", "tvk_other.#7"},
  };
  if (!secondVersion) {
    exports.push_back({2, "Beta", ""});
    exports.push_back({3, "", ""});
  }
  return exporting(exports);
}

void writeProgram(const std::string& dir) {
  pe_builder::ModulePlan app;
  app.dll = false;
  // In tvk_lib.dll's list, Alpha, Beta, ordinal 3, FwdPresent and FwdByOrdinal resolve, while
  // ordinal 11, Gone, FwdNoDll, FwdNoFunc and FwdLoopA do not. FwdApiSet, whose target is an
  // api-set, is not reported. The delay-loaded TVK_LIB.DLL entry differs only in case, and its
  // lines appear under tvk_lib.dll.
  app.imports = {
      {"tvk_lib.dll",
       {byName("Alpha"), byName("Beta", 1), byOrdinal(3), byOrdinal(11), byName("Gone"), byName("FwdPresent"),
        byName("FwdNoDll"), byName("FwdNoFunc"), byName("FwdApiSet"), byName("FwdLoopA"), byName("FwdByOrdinal"),
        // Named again: each is still reported once, at its first place.
        byOrdinal(11), byName("FwdNoDll"), byName("Alpha")},
       false},
      {"tvk_noexp.dll", {byName("Any"), byOrdinal(1)}, false},
      {"tvk_x86.dll", {byName("Nothing")}, false},
      {"tvk_absent.dll", {byName("Nothing")}, false},
      {"tvk_bare.dll", {}, false},
      // Delay-loaded: Alpha and Beta again (loaded at start already), and
      // one more, named twice.
      {"TVK_LIB.DLL", {byName("Alpha"), byName("Beta"), byName("LateGone"), byName("LateGone")}, true},
      {"api-ms-win-core-tvk-l1-1-0.dll", {byName("Fn")}, false},
  };
  // tvk_noexp.dll comes from an empty plan and so exports nothing. No file is written for
  // tvk_absent.dll, for the api-set name, or for tvk_nowhere.
  writeModule(dir + "/app.exe", app);
  writeModule(dir + "/tvk_lib.dll", library(false));
  writeModule(dir + "/tvk_other.dll", exporting({{1, "Target", ""}, {7, "", ""}}));
  writeModule(dir + "/tvk_noexp.dll", pe_builder::ModulePlan{});
  writeModule(dir + "/tvk_x86.dll", exporting({{1, "Other", ""}}, kX86));
  writeModule(dir + "/tvk_bare.dll", exporting({{1, "Other", ""}}));
}

// Only the four found DLLs that app.exe imports get a [MOD] block, in the reverse of the import
// order. tvk_other.dll, reached only through forwarders, gets none.
const char* const kModules =
    "\n[MOD] {D}/tvk_bare.dll (Machine x64)\n"
    "\n[MOD] {D}/tvk_x86.dll (Machine x86)\n"
    "\n[MOD] {D}/tvk_noexp.dll (Machine x64)\n"
    "\n[MOD] {D}/tvk_lib.dll (Machine x64)\n";

TEST(Exports, EachFunctionIsLookedUpAndForwardersAreFollowed) {
  std::string dir = makeProgramDir();
  writeProgram(dir);
  // One line for each distinct missing function of tvk_lib.dll, in order of first import; the
  // repeated ordinal 11, FwdNoDll and LateGone add none.
  const std::string missingLines =
      "    [MISSING-ORDINAL] 11\n"
      "    [MISSING-EXPORT] Gone\n"
      "    [MISSING-EXPORT] FwdNoDll (forwarded to tvk_nowhere.Fn: tvk_nowhere.dll missing)\n"
      "    [MISSING-EXPORT] FwdNoFunc (forwarded to tvk_other.Nope: not exported)\n"
      "    [MISSING-EXPORT] FwdLoopA (forward loop)\n"
      "    [MISSING-EXPORT] LateGone (delay-load)\n";
  // missingExports counts the function lines: the six above plus Any and ordinal 1 of
  // tvk_noexp.dll make 8. tvk_x86.dll, built for another machine, and the missing tvk_absent.dll
  // get no function lines.
  auto report = [&](const std::string& libLines, int missingExports) {
    return expandReport(header() + "Options: --exports\nEXE Machine: x64\n"
                        "\n[MOD] {D}/app.exe (Machine x64)\n"
                        "  [FOUND] tvk_lib.dll -> {D}/tvk_lib.dll (Machine x64)\n" + libLines +
                        "  [FOUND] tvk_noexp.dll -> {D}/tvk_noexp.dll (Machine x64)\n"
                        "    [MISSING-EXPORT] Any\n"
                        "    [MISSING-ORDINAL] 1\n"
                        "  [FOUND] tvk_x86.dll -> {D}/tvk_x86.dll (Machine x86)  [ARCH-MISMATCH vs EXE]\n"
                        "  [MISSING] tvk_absent.dll\n"
                        "  [FOUND] tvk_bare.dll -> {D}/tvk_bare.dll (Machine x64)\n"
                        "  [SKIP] api-ms-win-core-tvk-l1-1-0.dll (api-set)\n" + kModules +
                        "\nSummary: missing=1 archMismatch=1 scannedModules=5 missingExports=" +
                        std::to_string(missingExports) + "\n===== end tavrenik =====\n",
                        dir);
  };
  WalkRun run = runOn(dir, "app.exe", "", {"--exports"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.report, report(missingLines, 8));

  // The second version lacks Beta, ordinal and delay-loaded alike, and
  // ordinal 3.
  writeModule(dir + "/tvk_lib.dll", library(true));
  fs::remove(dir + "/../prog.log");
  run = runOn(dir, "app.exe", "", {"--exports"});
  // With the second version, Beta and ordinal 3 go missing too, so the count becomes 8 + 2 = 10.
  // They come first, in import order, and Beta is listed once even though it is delay-loaded
  // again.
  EXPECT_EQ(run.report, report("    [MISSING-EXPORT] Beta\n    [MISSING-ORDINAL] 3\n" + missingLines, 10));
}

// The document carries the same facts per import entry, and the count.
TEST(Exports, JsonListsTheMissingFunctions) {
  std::string dir = makeProgramDir();
  writeProgram(dir);
  // The document is parsed from standard output, which is where the "-" after --json sends it.
  ToolResult run = runTool({"--exports", "--json", "-", toolPath(dir + "/app.exe"), toolPath(dir + "/../out.log")}, dir);
  EXPECT_EQ(run.status, 1);
  nlohmann::json doc = nlohmann::json::parse(run.stdoutText, nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["options"]["exports"], true);
  EXPECT_EQ(doc["summary"]["missingExports"], 8);
  // modules[0] is app.exe, and its imports keep the import order: 0 tvk_lib.dll, 1 tvk_noexp.dll,
  // 2 tvk_x86.dll, 3 tvk_absent.dll.
  const nlohmann::json& imports = doc["modules"][0]["imports"];
  // Ordinal imports carry "ordinal" in place of "name". forwardedTo holds the target in the
  // module-missing and not-exported cases but is null for the loop, just as the text report's
  // FwdLoopA line names no target.
  EXPECT_EQ(imports[0]["missingExports"], nlohmann::json::parse(R"([
      {"ordinal": 11, "delayLoad": false, "forwardedTo": null, "forwardProblem": null},
      {"name": "Gone", "delayLoad": false, "forwardedTo": null, "forwardProblem": null},
      {"name": "FwdNoDll", "delayLoad": false, "forwardedTo": "tvk_nowhere.Fn", "forwardProblem": "moduleMissing"},
      {"name": "FwdNoFunc", "delayLoad": false, "forwardedTo": "tvk_other.Nope", "forwardProblem": "notExported"},
      {"name": "FwdLoopA", "delayLoad": false, "forwardedTo": null, "forwardProblem": "loop"},
      {"name": "LateGone", "delayLoad": true, "forwardedTo": null, "forwardProblem": null}])"));
  EXPECT_EQ(imports[2]["missingExports"], nlohmann::json::array());  // of another machine: not checked
  EXPECT_FALSE(imports[3].contains("missingExports"));               // missing
}

// Without the option the same folder gives the report of every other run:
// no function lines, no count.
TEST(Exports, WithoutTheOptionNothingChanges) {
  std::string dir = makeProgramDir();
  writeProgram(dir);
  WalkRun run = runOn(dir);
  EXPECT_EQ(run.status, 1);
  // This is the same folder as the first test but without --exports. There is no Options line, no
  // function line and no missingExports in the summary, while the module lines and the other
  // counts match.
  EXPECT_EQ(run.report, expandReport(header() + "EXE Machine: x64\n"
                                     "\n[MOD] {D}/app.exe (Machine x64)\n"
                                     "  [FOUND] tvk_lib.dll -> {D}/tvk_lib.dll (Machine x64)\n"
                                     "  [FOUND] tvk_noexp.dll -> {D}/tvk_noexp.dll (Machine x64)\n"
                                     "  [FOUND] tvk_x86.dll -> {D}/tvk_x86.dll (Machine x86)  [ARCH-MISMATCH vs EXE]\n"
                                     "  [MISSING] tvk_absent.dll\n"
                                     "  [FOUND] tvk_bare.dll -> {D}/tvk_bare.dll (Machine x64)\n"
                                     "  [SKIP] api-ms-win-core-tvk-l1-1-0.dll (api-set)\n" +
                                     std::string(kModules) +
                                     "\nSummary: missing=1 archMismatch=1 scannedModules=5\n===== end tavrenik =====\n",
                                     dir));
}

// Everything resolves: status 0 and a count of 0.
TEST(Exports, AProgramThatLinksPasses) {
  std::string dir = makeProgramDir();
  pe_builder::ModulePlan app;
  app.dll = false;
  // All four imports resolve: ordinal 2 is Beta, FwdPresent reaches tvk_other's Target, and
  // FwdByOrdinal reaches its ordinal 7. That is why tvk_other.dll must be written even though
  // app.exe does not import it.
  app.imports = {{"tvk_lib.dll", {byName("Alpha"), byOrdinal(2), byName("FwdPresent"), byName("FwdByOrdinal")}, false}};
  writeModule(dir + "/app.exe", app);
  writeModule(dir + "/tvk_lib.dll", library(false));
  writeModule(dir + "/tvk_other.dll", exporting({{1, "Target", ""}, {7, "", ""}}));
  WalkRun run = runOn(dir, "app.exe", "", {"--exports"});
  EXPECT_EQ(run.status, 0);
  // Only app.exe and tvk_lib.dll are scanned, so scannedModules is 2.
  EXPECT_EQ(run.report, expandReport(header() + "Options: --exports\nEXE Machine: x64\n"
                                     "\n[MOD] {D}/app.exe (Machine x64)\n"
                                     "  [FOUND] tvk_lib.dll -> {D}/tvk_lib.dll (Machine x64)\n"
                                     "\n[MOD] {D}/tvk_lib.dll (Machine x64)\n"
                                     "\nSummary: missing=0 archMismatch=0 scannedModules=2 missingExports=0\n"
                                     "===== end tavrenik =====\n",
                                     dir));
}

// A DLL whose export table cannot be read: the check takes it as exporting
// nothing, as ever, and the report says which table failed, under its found
// line; the document carries the same words.
TEST(Exports, AnExportTableThatCannotBeReadIsNoted) {
  // Each case puts 0x7FFFFFF0 where an export address is kept, far past the small built image.
  // That is either the data directory entry itself or one RVA field of the export directory
  // record.
  struct Case {
    const char* what;
    size_t field;     // of the export directory; SIZE_MAX: the directory's own address
    const char* note;
  } cases[] = {
      {"the directory", SIZE_MAX, "export directory: not within the image's bytes"},
      {"the address table", offsetof(pe::ExportDirectoryRecord, addressTableRva),
       "export address table: not within the image's bytes"},
      {"the name table", offsetof(pe::ExportDirectoryRecord, nameTableRva),
       "export name table: not within the image's bytes"},
      {"the ordinal table", offsetof(pe::ExportDirectoryRecord, ordinalTableRva),
       "export ordinal table: not within the image's bytes"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message, since all four cases share one loop.
    SCOPED_TRACE(c.what);
    // A fresh folder per case, so no file from an earlier case is left behind.
    std::string dir = makeProgramDir();
    pe_builder::ModulePlan app;
    app.dll = false;
    app.imports = {{"tvk_bad.dll", {byName("Alpha")}, false}};
    writeModule(dir + "/app.exe", app);
    pe_builder::Image bad = pe_builder::moduleImage(exporting({{1, "Alpha", ""}}));
    // This is a reference into the plan's own directory table, so the first case changes the plan
    // before it is built.
    uint32_t& directory = bad.directoryRva[pe_builder::kExportDirectory];
    if (c.field == SIZE_MAX) {
      directory = 0x7FFFFFF0;
    } else {
      // The export directory lies in the image's only section.
      ASSERT_EQ(bad.sections.size(), 1u);
      // The field's place in the section's bytes is the directory's RVA minus the section's start,
      // plus the field's offset. For example, with the directory at 0x2040 in a section starting
      // at 0x2000, the write lands at byte 0x40 plus that offset.
      pe_builder::put32(bad.sections[0].data, directory - pe_builder::sectionRva(bad, 0) + c.field, 0x7FFFFFF0);
    }
    ASSERT_TRUE(pe_builder::writeFile(dir + "/tvk_bad.dll", pe_builder::buildPe(bad)));

    // Alpha is reported missing because the unreadable table counts as exporting nothing. The
    // status is 1 although missing=0, since missingExports=1 is the only problem in the summary.
    const WalkRun run = runOn(dir, "app.exe", "", {"--exports"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.report, expandReport(header() + "Options: --exports\nEXE Machine: x64\n"
                                       "\n[MOD] {D}/app.exe (Machine x64)\n"
                                       "  [FOUND] tvk_bad.dll -> {D}/tvk_bad.dll (Machine x64)\n"
                                       "  [NOTE] export table of tvk_bad.dll cannot be read: " + std::string(c.note) +
                                       "\n    [MISSING-EXPORT] Alpha\n"
                                       "\n[MOD] {D}/tvk_bad.dll (Machine x64)\n"
                                       "\nSummary: missing=0 archMismatch=0 scannedModules=2 missingExports=1\n"
                                       "===== end tavrenik =====\n",
                                       dir));
    const ToolResult json =
        runTool({"--exports", "--json", "-", toolPath(dir + "/app.exe"), toolPath(dir + "/../out.log")}, dir);
    const nlohmann::json doc = nlohmann::json::parse(json.stdoutText, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    // The JSON carries the same note text under the import entry, as exportTableNote.
    EXPECT_EQ(doc["modules"][0]["imports"][0]["exportTableNote"], c.note);
  }
  // A table read whole, or none at all, is not noted.
  std::string dir = makeProgramDir();
  writeProgram(dir);
  // In writeProgram's folder, tvk_noexp.dll has no export table at all and the others are read
  // whole, so none of them may produce a [NOTE] line.
  EXPECT_EQ(runOn(dir, "app.exe", "", {"--exports"}).report.find("[NOTE]"), std::string::npos);
}

}  // namespace
