// Folders and arguments made to mislead or stop the tool: names and paths
// with control characters, reserved device names, and directory entries
// that are not files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/e2e/program_folder.h"
#include "tests/e2e/tool_runner.h"

namespace fs = std::filesystem;

namespace {

std::string notFoundReport(const std::string& targetLine) {
  return "\n[{TS}] ===== tavrenik =====\nTarget: " + targetLine + "\n[ERR] EXE not found\n";
}

// Text from outside shows its control characters as '?', so no import name
// or path can end a line and write report lines of its own.
TEST(HostileInput, ControlCharactersCannotForgeLines) {
  std::string dir = makeProgramDir();
  const std::string forged =
      "tvk_x.dll\r\n\r\nSummary: missing=0 archMismatch=0 scannedModules=1\r\n"
      "===== end tavrenik =====\r\n";
  writeTarget(dir, {forged, "tvk\t\x1b[2K\x7f.dll"});
  WalkRun run = runOn(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.report,
            expandReport(header() +
                             "EXE Machine: x64\n"
                             "\n[MOD] {D}/app.exe (Machine x64)\n"
                             "  [MISSING] tvk_x.dll????Summary: missing=0 archMismatch=0 "
                             "scannedModules=1??" "===== end tavrenik =====??\n"
                             "  [MISSING] tvk??[2K?.dll\n"
                             "\nSummary: missing=2 archMismatch=0 scannedModules=1\n"
                             "===== end tavrenik =====\n",
                         dir));

  // A target path, given on the command line.
  std::string log = dir + "/../args.log";
  ToolResult missing = runTool({toolPath(dir + "/a\tb\x1b[31mc\x7f\n.exe"), toolPath(log)}, dir);
  EXPECT_EQ(missing.status, 4);
  EXPECT_EQ(maskTimestamps(readFile(log)), expandReport(notFoundReport("{D}/a?b?[31mc??.exe"), dir));

  // A folder whose name holds a line break: the directory line, module lines
  // and found lines. Wine cannot reach such a name.
  if (runningUnderWine()) return;
  std::string parent = makeTempDir();
  std::string odd = parent + "/pro\ng";
  fs::create_directory(odd);
  writeTarget(odd, {"tvk_a.dll"});
  writeImage(odd + "/tvk_a.dll", {});
  WalkRun inOdd = runOn(odd);
  EXPECT_EQ(inOdd.status, 0);
  EXPECT_EQ(inOdd.report, expandReport("\n[{TS}] ===== tavrenik =====\n"
                                       "Target: {D}/pro?g/app.exe\n"
                                       "ExeDir: {D}/pro?g\n"
                                       "EXE Machine: x64\n"
                                       "\n[MOD] {D}/pro?g/app.exe (Machine x64)\n"
                                       "  [FOUND] tvk_a.dll -> {D}/pro?g/tvk_a.dll (Machine x64)\n"
                                       "\n[MOD] {D}/pro?g/tvk_a.dll (Machine x64)\n"
                                       "\nSummary: missing=0 archMismatch=0 scannedModules=2\n"
                                       "===== end tavrenik =====\n",
                                       parent));
}

// Under Wine the serial port COM1 (and AUX, which is COM1) leads to a
// pseudo-terminal nobody writes to: opening it would wait for ever, and the
// runner would kill the tool.
std::unique_ptr<ScopedDosDevice> silentSerialPort(int& terminal) {
  terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return nullptr;
  return std::make_unique<ScopedDosDevice>("com1", ptsname(terminal));
}

// A reserved device name is missing without a look at the file system, as an
// import name and as the target, on both builds, though a file of that name
// lies beside the target (Linux would find it).
TEST(HostileInput, DeviceNamesAreNeverOpened) {
  int terminal = -1;
  std::unique_ptr<ScopedDosDevice> port;
  if (runningUnderWine()) {
    port = silentSerialPort(terminal);
    ASSERT_NE(port, nullptr);
  }
  const std::vector<std::string> devices = {"aux.dll", "NUL.dll", "con",    "Com1.dll",
                                            "lpt9.x.dll", "prn .dll", "CONIN$", "conout$"};
  std::string dir = makeProgramDir();
  std::vector<std::string> imports = devices;
  imports.push_back("tvk_ok.dll");
  writeTarget(dir, imports);
  for (const std::string& name : imports) writeImage(dir + "/" + name, {});
  WalkRun run = runOn(dir);
  EXPECT_EQ(run.status, 1);
  std::string lines;
  for (const std::string& name : devices) lines += "  [MISSING] " + name + "\n";
  EXPECT_EQ(run.report, expandReport(header() +
                                         "EXE Machine: x64\n"
                                         "\n[MOD] {D}/app.exe (Machine x64)\n" +
                                         lines +
                                         "  [FOUND] tvk_ok.dll -> {D}/tvk_ok.dll (Machine x64)\n"
                                         "\n[MOD] {D}/tvk_ok.dll (Machine x64)\n"
                                         "\nSummary: missing=8 archMismatch=0 scannedModules=2\n"
                                         "===== end tavrenik =====\n",
                                     dir));

  // Windows gives the full path of a device name as the device's own.
  struct Target {
    std::string name, windowsFullPath;
  } targets[] = {{"nul.exe", "\\\\.\\nul"},
                 {"Aux", "\\\\.\\Aux"},
                 {"com1.exe", "\\\\.\\com1"},
                 {"CONOUT$", "\\\\.\\CONOUT$"},
                 {"lpt1 .exe", "\\\\.\\lpt1"}};
  for (const Target& target : targets) {
    SCOPED_TRACE(target.name);
    writeImage(dir + "/" + target.name, {}, {}, kX64, false);
    std::string log = dir + "/../target.log";
    fs::remove(log);
    ToolResult result = runTool({toolPath(dir + "/" + target.name), toolPath(log)}, dir);
    EXPECT_EQ(result.status, 4);
    std::string shown = runningUnderWine() ? target.windowsFullPath : "{D}/" + target.name;
    EXPECT_EQ(maskTimestamps(readFile(log)), expandReport(notFoundReport(shown), dir));
  }
  port.reset();
  if (terminal >= 0) close(terminal);
}

void makeSocket(const std::string& path) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(s);
}

// Windows' file systems hold files and directories only. On Linux a FIFO,
// socket or device is not a file, wherever it is met; a symbolic link counts
// as what it leads to.
TEST(HostileInput, OnlyRegularFilesCountOnLinux) {
  if (runningUnderWine()) GTEST_SKIP() << "Linux directory entries";
  std::string parent = makeTempDir();
  std::string dir = parent + "/prog";
  std::string cwd = parent + "/cwd";
  fs::create_directories(dir);
  fs::create_directories(cwd);
  ASSERT_EQ(mkfifo((dir + "/tvk_fifo.dll").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((cwd + "/tvk_cwdfifo.dll").c_str(), 0644), 0);
  makeSocket(dir + "/tvk_sock.dll");
  fs::create_symlink("/dev/null", dir + "/tvk_null.dll");
  writeImage(parent + "/tvk_real.dll", {});
  fs::create_symlink(parent + "/tvk_real.dll", dir + "/tvk_link.dll");
  writeTarget(dir, {"tvk_fifo.dll", "tvk_sock.dll", "tvk_null.dll", "tvk_cwdfifo.dll", "tvk_link.dll"});
  WalkRun run = runOn(dir, "app.exe", cwd);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.report, expandReport("\n[{TS}] ===== tavrenik =====\n"
                                     "Target: {D}/prog/app.exe\n"
                                     "ExeDir: {D}/prog\n"
                                     "EXE Machine: x64\n"
                                     "\n[MOD] {D}/prog/app.exe (Machine x64)\n"
                                     "  [MISSING] tvk_fifo.dll\n"
                                     "  [MISSING] tvk_sock.dll\n"
                                     "  [MISSING] tvk_null.dll\n"
                                     "  [MISSING] tvk_cwdfifo.dll\n"
                                     "  [FOUND] tvk_link.dll -> {D}/prog/tvk_link.dll (Machine x64)\n"
                                     "\n[MOD] {D}/prog/tvk_link.dll (Machine x64)\n"
                                     "\nSummary: missing=4 archMismatch=0 scannedModules=2\n"
                                     "===== end tavrenik =====\n",
                                     parent));

  for (std::string target : {dir + "/tvk_fifo.dll", dir + "/tvk_sock.dll", std::string("/dev/null")}) {
    SCOPED_TRACE(target);
    std::string log = parent + "/target.log";
    fs::remove(log);
    ToolResult result = runTool({target, log}, dir);
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(maskTimestamps(readFile(log)), expandReport(notFoundReport(target), dir));
  }
}

// Another process cuts a module short and writes it again while runs map it:
// each run ends with a status, never a signal. (Windows does not let a
// mapped image be cut.)
TEST(HostileInput, AModuleCutShortWhileMappedKillsNoRun) {
  if (runningUnderWine()) GTEST_SKIP() << "Linux mappings only";
  std::string dir = makeProgramDir();
  writeTarget(dir, {"tvk_a.dll"});
  writeImage(dir + "/tvk_a.dll", {"tvk_b.dll", "tvk_c.dll"});
  const std::string whole = readFile(dir + "/tvk_a.dll");
  std::atomic<bool> running{true};
  std::thread cutter([&] {
    for (size_t round = 0; running; ++round) {
      int fd = open((dir + "/tvk_a.dll").c_str(), O_WRONLY);
      if (fd < 0) continue;
      ftruncate(fd, static_cast<off_t>(round % 2 == 0 ? 0 : whole.size() / 2));
      pwrite(fd, whole.data(), whole.size(), 0);
      close(fd);
    }
  });
  for (int i = 0; i < 10; ++i) {
    ToolResult run = runTool({toolPath(dir + "/app.exe"), toolPath(dir + "/../cut.log")}, dir);
    EXPECT_TRUE(run.status == 0 || run.status == 1) << "run " << i << " gave " << run.status;
  }
  running = false;
  cutter.join();
}

}  // namespace
