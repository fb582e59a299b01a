// Runs the real tavrenik executable as a subprocess: natively, or the
// Windows build under Wine, as TAVRENIK_RUNNER and TAVRENIK_EXE say.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ToolResult {
  int status = -1;
  std::string stdoutText;
  std::string stderrText;
};

bool runningUnderWine();

// A Linux path as the tool sees it: unchanged natively, Z:\... under Wine.
std::string toolPath(const std::string& linuxPath);

// The system directory as the tool reports it.
std::string toolSystemDir();

// How a run's process is set up: variables set in its environment, its
// standard output sent to `stdoutPath` instead when that is not empty, and a
// limit on the size of the files it writes.
struct ToolSetting {
  std::vector<std::pair<std::string, std::string>> environment;
  std::string stdoutPath;
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE for the tool, in bytes; -1: none
  bool nonBlockingStdout = false;  // hand standard output over in non-blocking mode
};

// Runs the program argv[0] with the rest of `argv` in `cwd`, set up as
// `setting` says. A run still going after two minutes is killed and gives
// status -1.
ToolResult runProgram(const std::vector<std::string>& argv, const std::string& cwd,
                      const ToolSetting& setting = {});

// The command that runs the tool with `args`: the tool, or Wine and the
// Windows tool.
std::vector<std::string> toolCommand(const std::vector<std::string>& args);

// Runs the tool with `args` (already in the tool's view) in `cwd`. A run
// still going after two minutes is killed and gives status -1, so that a
// tool that hangs fails its test instead of stopping the suite.
ToolResult runTool(const std::vector<std::string>& args, const std::string& cwd,
                   const ToolSetting& setting = {});

// A setting that only limits the size of the files the tool writes.
inline ToolSetting sizeLimited(long long bytes) {
  ToolSetting setting;
  setting.fileSizeLimit = bytes;
  return setting;
}

// While it lives, the Wine prefix's DOS device `name` ("t:", "unc/server",
// "com1") leads to `target`; whatever it led to before is put back after.
struct ScopedDosDevice {
  ScopedDosDevice(const std::string& name, const std::string& target);
  ~ScopedDosDevice();
  ScopedDosDevice(const ScopedDosDevice&) = delete;
  ScopedDosDevice& operator=(const ScopedDosDevice&) = delete;
  std::string link;
  std::string previous;                 // empty: there was none
  std::vector<std::string> createdDirs;  // for the link, outermost first
};

// A DOS drive letter with nothing mapped in the Wine prefix, as "t:".
std::string unusedDosDrive();


// The log a run without LOG appends to.
std::string defaultLogPath();

// Expected report text: "\n" becomes CR LF; {D} stands for `dir` and {S} for
// the system directory, each in the tool's view, and the path text that
// follows either (up to a space, ')' or line end) gets the tool's separators.
std::string expandReport(const std::string& text, const std::string& dir);

// Checks that every banner carries a well-formed timestamp and replaces each
// with {TS}; fails the current test on a malformed one.
std::string maskTimestamps(const std::string& report);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// A fresh empty directory for one test, removed when the test program ends.
std::string makeTempDir();
