// The benchmark of runs over a whole folder: 10,000 modules reached from 100
// plugin roots, against a single run over the same modules from an EXE that
// imports every plugin; the same folder with 100,000 files that are not
// images added; and the peak memory of each. Prints the figures, fails
// nothing.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace {

// With kPerRoot modules under each root these give the 10,000 modules; kFanOut is the most modules
// any one module imports.
constexpr int kRoots = 100;
constexpr int kPerRoot = 100;  // the plugin and 99 modules under it
constexpr int kFanOut = 3;

std::string moduleName(int root, int index) {
  char name[32];
  // Index 0 is the root's plugin: root 7 gives p007.dll, and root 7 index 5 gives m007_05.dll.
  std::snprintf(name, sizeof name, index == 0 ? "p%03d.dll" : "m%03d_%02d.dll", root, index);
  return name;
}

bool writeModule(const fs::path& path, const std::vector<std::string>& imports, bool dll) {
  pe_builder::ImportSpec plan;
  plan.dll = dll;
  for (const std::string& name : imports) plan.imports.push_back(pe_builder::named(name));
  pe_builder::Image image = pe_builder::importImage(plan);
  // Every module carries the same version resource.
  pe_builder::addVersionResource(image, pe_builder::versionBlock(0x00010000, 1));
  return pe_builder::writeFile(path, pe_builder::buildPe(image));
}

// Each root's modules form a tree of fan-out kFanOut under its plugin.
bool makePluginFolder(const fs::path& dir, bool host) {
  // Cleared first so that files left by an earlier run do not join the folder.
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> plugins;
  for (int root = 0; root < kRoots; ++root) {
    for (int index = 0; index < kPerRoot; ++index) {
      std::vector<std::string> imports;
      // Module `index` imports modules 3·index+1 to 3·index+3 while they stay below 100: index 0
      // imports 1, 2 and 3; index 32 imports 97 to 99; indexes 33 to 99 import only KERNEL32.dll.
      // So each of 1 to 99 is imported exactly once.
      for (int j = 1; j <= kFanOut && kFanOut * index + j < kPerRoot; ++j)
        imports.push_back(moduleName(root, kFanOut * index + j));
      imports.push_back("KERNEL32.dll");
      if (!writeModule(dir / moduleName(root, index), imports, true)) return false;
    }
    plugins.push_back(moduleName(root, 0));
  }
  plugins.push_back("KERNEL32.dll");
  // Only a host folder gets app.exe, which imports all 100 plugins; the other folders have no EXE.
  return !host || writeModule(dir / "app.exe", plugins, false);
}

struct Run {
  double wallMs = 0;
  long maxRssKiB = 0;
  int status = -1;
};

Run runTool(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    // Only stdout is discarded; the tool's stderr still reaches the terminal.
    dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // Wall time runs from before fork to after the reap; ru_maxrss, in KiB on Linux, covers only
  // this child.
  wait4(child, &status, 0, &usage);
  Run run;
  run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.maxRssKiB = usage.ru_maxrss;
  // A child killed by a signal reports -1; a failed exec shows as 127.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The median of `runs` runs, and the largest peak memory.
Run measure(const std::vector<std::string>& args, int runs) {
  std::vector<Run> all;
  for (int i = 0; i < runs; ++i) all.push_back(runTool(args));
  // Runs are ordered by wall time and the one at index size/2 is reported: the third of 5, or the
  // upper middle of an even count. Its peak memory is then raised to the largest of any run.
  std::sort(all.begin(), all.end(), [](const Run& a, const Run& b) { return a.wallMs < b.wallMs; });
  Run median = all[all.size() / 2];
  for (const Run& run : all) median.maxRssKiB = std::max(median.maxRssKiB, run.maxRssKiB);
  return median;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s TOOL SYSTEM-DIR WORK-DIR [RUNS]\n", argv[0]);
    return 2;
  }
  const std::string tool = argv[1];
  const std::string systemDir = argv[2];
  const fs::path work = argv[3];
  // Five runs unless a count is given.
  const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
  const fs::path single = work / "single";
  const fs::path folder = work / "folder";
  const fs::path crowded = work / "crowded";
  // Three copies of the same modules, all built before any timing; only `single` gets app.exe.
  if (!makePluginFolder(single, true) || !makePluginFolder(folder, false) || !makePluginFolder(crowded, false)) {
    std::fprintf(stderr, "cannot write the folders under %s\n", work.c_str());
    return 1;
  }
  fs::create_directories(crowded / "data");
  for (int i = 0; i < 100000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%06d.dat", i);
    // The 100,000 non-image files f000000.dat to f099999.dat; a file that cannot be created is
    // skipped without notice.
    if (FILE* file = std::fopen((crowded / "data" / name).c_str(), "w")) {
      std::fputs("not an image\n", file);
      std::fclose(file);
    }
  }
  // Every case shares these arguments, so only the target differs between them.
  const std::vector<std::string> base = {tool, "--clean", "--system-dir", systemDir, "--stdout"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Run one = measure(with({(single / "app.exe").string()}), runs);
  const Run many = measure(with({"--folder", folder.string()}), runs);
  const Run crowd = measure(with({"--folder", crowded.string()}), runs);
  std::printf("%-44s %10s %10s %7s\n", "case", "wall ms", "peak MiB", "status");
  auto row = [](const char* name, const Run& run) {
    std::printf("%-44s %10.1f %10.1f %7d\n", name, run.wallMs, static_cast<double>(run.maxRssKiB) / 1024.0, run.status);
  };
  row("single run, app.exe over 10,000 modules", one);
  row("--folder, 10,000 modules, 100 roots", many);
  row("--folder, the same and 100,000 other files", crowd);
  // The ratio compares the folder walk with the single run over the same modules; the difference
  // isolates what the extra files cost.
  std::printf("folder / single: %.2fx; 100,000 other files add %.0f ms\n", many.wallMs / one.wallMs,
              crowd.wallMs - many.wallMs);
  return 0;
}
