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

// Runs the tool with `args` (already in the tool's view) in `cwd`.
ToolResult runTool(const std::vector<std::string>& args, const std::string& cwd);

// The same with variables set in the tool's environment, and its standard
// output sent to `stdoutPath` instead when that is not empty.
struct ToolSetting {
  std::vector<std::pair<std::string, std::string>> environment;
  std::string stdoutPath;
};
ToolResult runTool(const std::vector<std::string>& args, const std::string& cwd, const ToolSetting& setting);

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
