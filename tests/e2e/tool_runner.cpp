/*
 * Starts the tool as a child process, either natively or through Wine's run script as
 * TAVRENIK_RUNNER says, and gives tests helpers that match the tool's view of paths. toolCommand
 * builds the argument list. runProgram forks, sends the streams to files, applies the ToolSetting
 * and polls until the child exits or two minutes pass. expandReport and maskTimestamps bring
 * expected text and real logs into a form that can be compared. makeTempDir hands out numbered
 * directories under one per-process root that is removed at exit, and ScopedDosDevice and
 * unusedDosDrive edit the links under the Wine prefix's dosdevices directory.
 */
#include "tests/e2e/tool_runner.h"

#include <fcntl.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

}  // namespace

bool runningUnderWine() { return envOr("TAVRENIK_RUNNER", "native") == "wine"; }

std::string toolPath(const std::string& linuxPath) {
  if (!runningUnderWine()) return linuxPath;
  std::string out = "Z:";
  // For example, "/tmp/a" becomes "Z:\tmp\a".
  for (char c : linuxPath) out += c == '/' ? '\\' : c;
  return out;
}

std::string toolSystemDir() {
  return runningUnderWine() ? "C:\\windows\\system32" : TAVRENIK_SYSTEM_DIR;
}

std::vector<std::string> toolCommand(const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  // Under Wine the script is the program that runs, and the Windows executable becomes its first
  // argument.
  if (runningUnderWine()) argv.push_back(std::string(TAVRENIK_SOURCE_DIR) + "/scripts/wine-run.sh");
  argv.push_back(envOr("TAVRENIK_EXE", "tavrenik"));
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ToolResult runTool(const std::vector<std::string>& args, const std::string& cwd,
                   const ToolSetting& setting) {
  return runProgram(toolCommand(args), cwd, setting);
}

ToolResult runProgram(const std::vector<std::string>& program, const std::string& cwd,
                      const ToolSetting& setting) {
  std::vector<std::string> argv = program;
  // Output goes to files, not pipes: Wine's helper processes inherit the
  // streams and outlive the program, so a pipe would never reach its end.
  std::string outDir = makeTempDir();
  std::string outPath = outDir + "/stdout", errPath = outDir + "/stderr";
  ToolResult result;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    std::string outTarget = setting.stdoutPath.empty() ? outPath : setting.stdoutPath;
    int out = open(outTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 126 marks a failed setup in the child and 127 a failed exec; the parent sees
    // either as an ordinary exit status.
    if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    // dup2 puts the three files on descriptors 0, 1 and 2, which the executed program inherits.
    dup2(in, 0), dup2(out, 1), dup2(err, 2);
    // The flag is set on descriptor 1 after dup2, so the program starts with a non-blocking
    // standard output.
    if (setting.nonBlockingStdout && fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK) != 0) _exit(126);
    if (setting.fileSizeLimit >= 0) {
      // A write past the limit then fails with EFBIG instead of ending the
      // process.
      signal(SIGXFSZ, SIG_IGN);
      rlim_t size = static_cast<rlim_t>(setting.fileSizeLimit);
      // The soft and hard limits are equal, so the child cannot raise its own limit.
      rlimit limit{size, size};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // setenv runs only in the child, so the test process's environment stays as it was.
    for (const auto& [name, value] : setting.environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  // If fork fails, the result keeps status -1 and empty texts.
  if (pid < 0) return result;
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  pid_t reaped = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, so the loop checks the deadline
  // every 2 ms.
  while ((reaped = waitpid(pid, &wstatus, WNOHANG)) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // The blocking wait reaps the killed child so that it does not linger.
      waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "the tool did not end within two minutes";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (reaped != pid) return result;
  // A child ended by a signal gives status -1.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // When stdoutPath is set, outPath is never created, and stdoutText comes back empty.
  result.stdoutText = readFile(outPath);
  result.stderrText = readFile(errPath);
  return result;
}

namespace {

std::string dosDevicePath(const std::string& name) {
  const char* prefix = std::getenv("WINEPREFIX");
  return std::string(prefix != nullptr ? prefix : "") + "/dosdevices/" + name;
}

}  // namespace

ScopedDosDevice::ScopedDosDevice(const std::string& name, const std::string& target)
    : link(dosDevicePath(name)) {
  std::error_code ignored;
  // Only a symbolic link is remembered to be put back later.
  if (fs::is_symlink(link)) previous = fs::read_symlink(link).string();
  fs::remove(link, ignored);
  // The loop collects every missing ancestor, innermost found last but inserted first. For
  // "unc/tvkserver/share" with no unc directory, createdDirs becomes [.../unc, .../unc/tvkserver].
  for (fs::path dir = fs::path(link).parent_path(); !fs::exists(dir); dir = dir.parent_path()) {
    createdDirs.insert(createdDirs.begin(), dir.string());
  }
  fs::create_directories(fs::path(link).parent_path(), ignored);
  // Without an error_code argument, a failure here throws out of the constructor.
  fs::create_symlink(target, link);
}

ScopedDosDevice::~ScopedDosDevice() {
  std::error_code ignored;
  fs::remove(link, ignored);
  if (!previous.empty()) fs::create_symlink(previous, link, ignored);
  // Directories are removed innermost first, because fs::remove only deletes empty ones.
  for (auto dir = createdDirs.rbegin(); dir != createdDirs.rend(); ++dir) fs::remove(*dir, ignored);
}

std::string unusedDosDrive() {
  for (char letter = 't'; letter <= 'y'; ++letter) {
    std::string drive = std::string(1, letter) + ":";
    // symlink_status counts a dangling link as taken, where exists on the link itself would follow
    // it.
    if (!fs::exists(fs::symlink_status(dosDevicePath(drive)))) return drive;
  }
  ADD_FAILURE() << "no free drive letter in the Wine prefix";
  return "t:";
}

std::string defaultLogPath() {
  if (runningUnderWine()) return envOr("WINEPREFIX", "") + std::string("/drive_c/users/Public/kestrovane-deps.log");
  const passwd* user = getpwuid(getuid());
  std::string home = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "/";
  // "/home/u" becomes "/home/u/kestrovane-deps.log"; "/" is left as it is.
  if (home.empty() || home.back() != '/') home += '/';
  return home + "kestrovane-deps.log";
}

std::string expandReport(const std::string& text, const std::string& dir) {
  const char separator = runningUnderWine() ? '\\' : '/';
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 3, "{D}") == 0 || text.compare(i, 3, "{S}") == 0) {
      // text[i + 1] tells {D} from {S}.
      out += text[i + 1] == 'D' ? toolPath(dir) : toolSystemDir();
      i += 3;
      // Separators change only in the path after the marker. Under Wine, "{D}/sub/a.dll (Machine"
      // with dir /tmp/p becomes "Z:\tmp\p\sub\a.dll (Machine".
      for (; i < text.size() && text[i] != ' ' && text[i] != ')' && text[i] != '\n'; ++i)
        out += text[i] == '/' ? separator : text[i];
      continue;
    }
    // Every LF, including one that ended a path above, gets a CR before it.
    if (text[i] == '\n') out += '\r';
    out += text[i++];
  }
  return out;
}

std::string maskTimestamps(const std::string& report) {
  // Group 1 is the bracketed text just before the banner; its position and length mark what is
  // replaced.
  static const std::regex banner(R"(\[([^\]\r\n]*)\] ===== tavrenik =====)");
  static const std::regex form(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})");
  std::string out;
  auto begin = std::sregex_iterator(report.begin(), report.end(), banner);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    std::string stamp = (*it)[1].str();
    EXPECT_TRUE(std::regex_match(stamp, form)) << "timestamp: " << stamp;
    // Copies everything from the end of the previous stamp up to this one, then puts {TS} in place
    // of the stamp.
    out += report.substr(last, static_cast<size_t>(it->position(1)) - last) + "{TS}";
    last = static_cast<size_t>(it->position(1) + it->length(1));
  }
  return out + report.substr(last);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
  // The temporary stream flushes and closes at the end of the statement.
  std::ofstream(path, std::ios::binary) << content;
}

std::string makeTempDir() {
  // Never destroyed, so that the clean-up at exit can still name it.
  static const fs::path* root = [] {
    std::string pattern = (fs::temp_directory_path() / "tavrenik-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* path = new fs::path(pattern);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(*root, ignored);
    });
    return path;
  }();
  static std::atomic<int> counter = 0;  // tests may run the tool from several threads
  // Directories are numbered t1, t2 and so on, one per call.
  fs::path dir = *root / ("t" + std::to_string(++counter));
  fs::create_directories(dir);
  return dir.string();
}
