/*
 * Builds small PE program folders for the end-to-end tests and runs the tool on them. writeImage
 * turns lists of import names into a pe_builder plan and writes the image, first checking that
 * Wine would not swap in a module of its own under that name; writeTarget always writes the image
 * as app.exe. makeProgramDir puts each folder inside its own fresh parent. runOn writes the log
 * into that parent, beside the folder, and returns the run's status and its log with timestamps
 * masked.
 */
#include "tests/e2e/program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/tool_runner.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

bool namedLikeAWineModule(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  // Only A-Z is folded, by adding 32, so ShlWAPI.dll is looked up as shlwapi.dll; other bytes are
  // left alone.
  for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return fs::exists(fs::path(TAVRENIK_WINE_DLL_DIR) / name);
}

void writeImage(const std::string& path, std::vector<std::string> imports,
                std::vector<std::string> delayImports, uint16_t machine, bool dll) {
  // Wine maps its own module in place of such a file: the Windows build's
  // report would not be about this image.
  EXPECT_FALSE(namedLikeAWineModule(path)) << path << " is named like one of Wine's modules";
  pe_builder::ImportSpec plan;
  plan.machine = machine;
  // Only x86 gets a PE32 image; every other machine, including 0 and ARM64, gets PE32+.
  plan.pe32plus = machine != kX86;
  plan.dll = dll;
  for (const std::string& name : imports) plan.imports.push_back(pe_builder::named(name));
  for (const std::string& name : delayImports) plan.delayImports.push_back(pe_builder::named(name));
  ASSERT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(pe_builder::importImage(plan))));
}

void writeTarget(const std::string& dir, std::vector<std::string> imports,
                 std::vector<std::string> delayImports, uint16_t machine) {
  writeImage(dir + "/app.exe", std::move(imports), std::move(delayImports), machine, false);
}

WalkRun runOn(const std::string& dir, const std::string& target, std::string cwd,
              const std::vector<std::string>& options) {
  // For dir ".../t3/prog" this gives ".../t3/prog/../prog.log", which is ".../t3/prog.log",
  // outside the folder being walked.
  std::string log = dir + "/../" + fs::path(dir).filename().string() + ".log";
  std::vector<std::string> args = options;
  args.push_back(toolPath(dir + "/" + target));
  args.push_back(toolPath(log));
  ToolResult result = runTool(args, cwd.empty() ? dir : cwd);
  // The tool writes its report only to the log, so anything on standard output counts as a
  // failure.
  EXPECT_EQ(result.stdoutText, "");
  return {result.status, maskTimestamps(readFile(log))};
}

std::string header(const std::string& target) {
  return "\n[{TS}] ===== tavrenik =====\nTarget: {D}/" + target + "\nExeDir: {D}\n";
}

std::string makeProgramDir(const std::string& name) {
  std::string dir = makeTempDir() + "/" + name;
  fs::create_directory(dir);
  return dir;
}
