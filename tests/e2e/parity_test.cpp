// The two builds side by side: one program folder holding the names, letter
// cases, dot segments, links, trailing dots and spaces, reserved characters
// and decoys of another machine where a Linux file system and Windows'
// path rules part ways, and images x64 Windows does not map, checked by the
// Windows exe under Wine and by the Linux tool. Their reports must say the
// same, line for line, once Wine's path spellings are mapped to Linux ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/e2e/program_folder.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace {

// A DLL importing nothing whose version resource, under `id`, is `block`.
void writeVersioned(const std::string& path, const std::vector<uint8_t>& block, uint32_t id = 1) {
  pe_builder::ImportSpec plan;
  pe_builder::Image image = pe_builder::importImage(plan);
  pe_builder::addVersionResource(image, block, id);
  ASSERT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(image)));
}

std::vector<uint8_t> block1234() { return pe_builder::versionBlock(0x00010002, 0x00030004); }

// `report` with Wine's spelling of `linuxDir` (Z:\...) made Linux's, and every
// '\' made '/': both builds' paths then read alike.
std::string mapped(std::string report, const std::string& linuxDir) {
  std::string wine = "Z:";
  for (char c : linuxDir) wine += c == '/' ? '\\' : c;
  for (size_t at = 0; (at = report.find(wine, at)) != std::string::npos; at += linuxDir.size()) {
    report.replace(at, wine.size(), linuxDir);
  }
  for (char& c : report) c = c == '\\' ? '/' : c;
  return report;
}

TEST(Parity, BothBuildsAnswerAlikeOnOneProgramFolder) {
  const char* linuxExe = std::getenv("TAVRENIK_LINUX_EXE");
  if (!runningUnderWine() || linuxExe == nullptr || *linuxExe == '\0') {
    GTEST_SKIP() << "runs with the Windows exe under Wine, beside the Linux tool";
  }
  const std::string parent = makeTempDir();
  const std::string dir = parent + "/prog";
  const std::string other = parent + "/other";
  const std::string system = parent + "/sys/System32";
  fs::create_directories(dir + "/sub");
  fs::create_directories(dir + "/\xC3\xA9t\xC3\xA9");  // "été"
  fs::create_directories(other + "/inner");
  fs::create_directories(system);

  const std::vector<std::string> imports = {
      // The system directory, given in another letter case than the disk's.
      "tvkp_sys.dll",
      // Separators and dot segments, resolved on the text.
      "sub\\tvkp_dep.dll", "SUB/Tvkp_Dep.DLL", "sub/./x/../tvkp_dep.dll", "./tvkp_dot.dll",
      // '..' after a link: Windows goes back along the text, not the link.
      "lnk/../tvkp_ld.dll", "tvkp_ld.dll",
      // Trailing dots and spaces are dropped, beside decoys named with them.
      "tvkp_tw.dll.", "tvkp_ts.dll ", "sub./tvkp_dep.dll",
      // Names no Windows file can have, though Linux files have them.
      "tvkp_x?.dll", "tvkp_a<b>.dll", "tvkp_q\".dll", "tvkp_t*.dll", "tvkp_p|.dll", "tvkp_c\x01.dll",
      // A colon would name a stream on NTFS; Wine keeps no streams and finds
      // the file, and so does the Linux build.
      "tvkp_s:x.dll",
      // Letter case beyond A-Z, in the name and in a folder's name.
      "TVKP_CAF\xC3\x89.DLL", "TVKP_\xD0\x96\xD0\xA3\xD0\x9A.DLL", "TVKP_\xCE\x91\xCE\x92\xCE\x93.DLL",
      "TVKP_\xEF\xBC\xA1\xEF\xBC\xA2.DLL", "\xC3\x89T\xC3\x89/TVKP_IN.DLL",
      // What Windows does not fold: ß and SS, the Kelvin sign and k, é and
      // e + U+0301, the micro sign and mu.
      "TVKP_STRASSE.DLL", "tvkp_\xE2\x84\xAA.dll", "tvkp_\xC3\xA9.dll", "tvkp_\xC2\xB5.dll",
      // Version resources: ID 1 only; the root value whatever the key, the
      // record's signature or the block's length say.
      "tvkp_ver_id2.dll", "tvkp_ver_key.dll", "tvkp_ver_len.dll", "tvkp_ver_ansi.dll",
      "tvkp_ver_short.dll",
      // Images x64 Windows does not map: named from their headers, never
      // scanned.
      "tvkp_arm64.dll", "tvkp_armnt.dll"};
  writeTarget(dir, imports);

  writeVersioned(system + "/TVKP_Sys.dll", block1234());
  writeImage(dir + "/sub/tvkp_dep.dll", {});
  writeImage(dir + "/tvkp_dot.dll", {});
  writeImage(dir + "/tvkp_ld.dll", {});
  writeImage(other + "/tvkp_ld.dll", {}, {}, kX86);
  fs::create_directory_symlink(other + "/inner", dir + "/lnk");
  writeImage(dir + "/tvkp_tw.dll", {});
  writeImage(dir + "/tvkp_tw.dll.", {}, {}, kX86);
  writeImage(dir + "/tvkp_ts.dll", {});
  writeImage(dir + "/tvkp_ts.dll ", {}, {}, kX86);
  for (const char* name : {"tvkp_x?.dll", "tvkp_a<b>.dll", "tvkp_q\".dll", "tvkp_t*.dll", "tvkp_p|.dll",
                           "tvkp_c\x01.dll", "tvkp_s:x.dll"}) {
    writeImage(dir + "/" + name, {});
  }
  for (const char* name : {"tvkp_caf\xC3\xA9.dll", "tvkp_\xD0\xB6\xD1\x83\xD0\xBA.dll",
                           "tvkp_\xCE\xB1\xCE\xB2\xCE\xB3.dll", "tvkp_\xEF\xBD\x81\xEF\xBD\x82.dll",
                           "\xC3\xA9t\xC3\xA9/tvkp_in.dll", "tvkp_stra\xC3\x9F" "e.dll", "tvkp_k.dll",
                           "tvkp_e\xCC\x81.dll", "tvkp_\xCE\xBC.dll"}) {
    writeImage(dir + "/" + name, {});
  }
  writeVersioned(dir + "/tvkp_ver_id2.dll", block1234(), 2);
  std::vector<uint8_t> key = block1234();
  pe_builder::put16(key, 6, 'X');
  pe_builder::put32(key, 40, 0x12345678);
  writeVersioned(dir + "/tvkp_ver_key.dll", key);
  std::vector<uint8_t> length = block1234();
  pe_builder::put16(length, 0, 0);
  writeVersioned(dir + "/tvkp_ver_len.dll", length);
  // A block Windows takes for a 16-bit one: its key is ANSI, from byte 4.
  std::vector<uint8_t> ansi(72, 0);
  std::vector<uint8_t> record = block1234();
  std::copy(record.begin() + 40, record.end(), ansi.begin() + 20);
  pe_builder::put16(ansi, 0, 72);
  pe_builder::put16(ansi, 2, 52);
  const std::string ansiKey = "VS_VERSION_INFO";
  std::copy(ansiKey.begin(), ansiKey.end(), ansi.begin() + 4);
  pe_builder::put32(ansi, 20 + 8, 0x00050006);  // 5.6.7.8
  pe_builder::put32(ansi, 20 + 12, 0x00070008);
  writeVersioned(dir + "/tvkp_ver_ansi.dll", ansi);
  std::vector<uint8_t> shortRecord = block1234();
  pe_builder::put16(shortRecord, 2, 48);
  writeVersioned(dir + "/tvkp_ver_short.dll", shortRecord);
  writeImage(dir + "/tvkp_arm64.dll", {"tvkp_gone.dll"}, {}, 0xAA64);
  writeImage(dir + "/tvkp_armnt.dll", {"tvkp_gone.dll"}, {}, 0x01C4);

  const std::string typedSystem = parent + "/sys/system32";
  const std::string windowsLog = parent + "/windows.log";
  const std::string linuxLog = parent + "/linux.log";
  ToolResult windowsRun = runTool({"--clean", "--system-dir", toolPath(typedSystem), toolPath(dir + "/app.exe"),
                                toolPath(windowsLog)},
                               dir);
  ToolResult linuxRun = runProgram({linuxExe, "--clean", "--system-dir", typedSystem, dir + "/app.exe", linuxLog}, dir);
  EXPECT_EQ(windowsRun.status, 1);
  EXPECT_EQ(linuxRun.status, 1);
  const std::string windowsReport = mapped(maskTimestamps(readFile(windowsLog)), parent);
  const std::string linuxReport = mapped(maskTimestamps(readFile(linuxLog)), parent);
  EXPECT_EQ(windowsReport, linuxReport);
  // And what they say is Windows' answer.
  std::string expected =
      "\n[{TS}] ===== tavrenik =====\n"
      "Target: {P}/prog/app.exe\n"
      "ExeDir: {P}/prog\n"
      "Options: --clean --system-dir {P}/sys/system32\n"
      "EXE Machine: x64\n"
      "\n[MOD] {P}/prog/app.exe (Machine x64)\n"
      "  [FOUND] tvkp_sys.dll -> {P}/sys/system32/tvkp_sys.dll (ver 1.2.3.4) (Machine x64)\n"
      "  [FOUND] sub/tvkp_dep.dll -> {P}/prog/sub/tvkp_dep.dll (Machine x64)\n"
      "  [FOUND] SUB/Tvkp_Dep.DLL -> {P}/prog/SUB/Tvkp_Dep.DLL (Machine x64)\n"
      "  [FOUND] sub/./x/../tvkp_dep.dll -> {P}/prog/sub/./x/../tvkp_dep.dll (Machine x64)\n"
      "  [FOUND] ./tvkp_dot.dll -> {P}/prog/./tvkp_dot.dll (Machine x64)\n"
      "  [FOUND] lnk/../tvkp_ld.dll -> {P}/prog/lnk/../tvkp_ld.dll (Machine x64)\n"
      "  [FOUND] tvkp_ld.dll -> {P}/prog/tvkp_ld.dll (Machine x64)\n"
      "  [FOUND] tvkp_tw.dll. -> {P}/prog/tvkp_tw.dll. (Machine x64)\n"
      "  [FOUND] tvkp_ts.dll  -> {P}/prog/tvkp_ts.dll  (Machine x64)\n"
      "  [FOUND] sub./tvkp_dep.dll -> {P}/prog/sub./tvkp_dep.dll (Machine x64)\n"
      "  [MISSING] tvkp_x?.dll\n"
      "  [MISSING] tvkp_a<b>.dll\n"
      "  [MISSING] tvkp_q\".dll\n"
      "  [MISSING] tvkp_t*.dll\n"
      "  [MISSING] tvkp_p|.dll\n"
      "  [MISSING] tvkp_c?.dll\n"
      "  [FOUND] tvkp_s:x.dll -> {P}/prog/tvkp_s:x.dll (Machine x64)\n"
      "  [FOUND] TVKP_CAF\xC9.DLL -> {P}/prog/TVKP_CAF\xC9.DLL (Machine x64)\n"
      "  [FOUND] TVKP_???.DLL -> {P}/prog/TVKP_???.DLL (Machine x64)\n"
      "  [FOUND] TVKP_???.DLL -> {P}/prog/TVKP_???.DLL (Machine x64)\n"
      "  [FOUND] TVKP_??.DLL -> {P}/prog/TVKP_??.DLL (Machine x64)\n"
      "  [FOUND] \xC9T\xC9/TVKP_IN.DLL -> {P}/prog/\xC9T\xC9/TVKP_IN.DLL (Machine x64)\n"
      "  [MISSING] TVKP_STRASSE.DLL\n"
      "  [MISSING] tvkp_?.dll\n"
      "  [MISSING] tvkp_\xE9.dll\n"
      "  [MISSING] tvkp_\xB5.dll\n"
      "  [FOUND] tvkp_ver_id2.dll -> {P}/prog/tvkp_ver_id2.dll (Machine x64)\n"
      "  [FOUND] tvkp_ver_key.dll -> {P}/prog/tvkp_ver_key.dll (ver 1.2.3.4) (Machine x64)\n"
      "  [FOUND] tvkp_ver_len.dll -> {P}/prog/tvkp_ver_len.dll (ver 1.2.3.4) (Machine x64)\n"
      "  [FOUND] tvkp_ver_ansi.dll -> {P}/prog/tvkp_ver_ansi.dll (ver 5.6.7.8) (Machine x64)\n"
      "  [FOUND] tvkp_ver_short.dll -> {P}/prog/tvkp_ver_short.dll (Machine x64)\n"
      "  [FOUND] tvkp_arm64.dll -> {P}/prog/tvkp_arm64.dll (Machine ARM64)  [ARCH-MISMATCH vs EXE]\n"
      "  [FOUND] tvkp_armnt.dll -> {P}/prog/tvkp_armnt.dll (Machine 0x01C4)  [ARCH-MISMATCH vs EXE]\n"
      "[ERR] cannot map: {P}/prog/tvkp_armnt.dll gle=193\n"
      "[ERR] cannot map: {P}/prog/tvkp_arm64.dll gle=193\n";
  // Scanned from the work stack's top: the last found first; every
  // spelling of one file once.
  for (const char* scanned : {"tvkp_ver_short.dll", "tvkp_ver_ansi.dll", "tvkp_ver_len.dll", "tvkp_ver_key.dll",
                              "tvkp_ver_id2.dll", "\xC9T\xC9/TVKP_IN.DLL", "TVKP_??.DLL", "TVKP_???.DLL",
                              "TVKP_???.DLL", "TVKP_CAF\xC9.DLL", "tvkp_s:x.dll", "sub/tvkp_dep.dll", "tvkp_ts.dll",
                              "tvkp_tw.dll", "tvkp_ld.dll", "tvkp_dot.dll"}) {
    expected += "\n[MOD] {P}/prog/" + std::string(scanned) + " (Machine x64)\n";
  }
  expected += "\nSummary: missing=10 archMismatch=2 scannedModules=19\n===== end tavrenik =====\n";
  std::string expanded;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected.compare(i, 3, "{P}") == 0) {
      expanded += parent;
      i += 2;
    } else {
      expanded += expected[i] == '\n' ? std::string("\r\n") : std::string(1, expected[i]);
    }
  }
  EXPECT_EQ(linuxReport, expanded);
}

}  // namespace
