// What a run writes besides its report's lines: the JSON document's file,
// the log's neighbours, standard output. No output destroys what the run did
// not make.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/e2e/tool_runner.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace {

void writeImage(const std::string& path, const std::vector<std::string>& imports) {
  pe_builder::ImportSpec plan;
  plan.dll = !path.ends_with(".exe");
  for (const std::string& name : imports) plan.imports.push_back(pe_builder::named(name));
  ASSERT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(pe_builder::importImage(plan))));
}

// Missing names of 170 bytes: a report of about 180 bytes per name.
std::vector<std::string> longMissingNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("tvk_gone_" + std::to_string(10000 + i) + std::string(150, 'x') + ".dll");
  return names;
}

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool oneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && std::count(text.begin(), text.end(), '\n') == 1;
}

// The document may not land on the log, the target or a module the run read,
// however the path is spelled (here through a second hard link): each stays
// as it was, and the run says why on standard error.
TEST(Outputs, JsonRefusesTheFilesOfTheRun) {
  const std::string dir = makeTempDir();
  writeImage(dir + "/app.exe", {"tvk_dep.dll"});
  writeFile(dir + "/tvk_dep.dll", "found, but no image");
  writeFile(dir + "/run.log", "earlier\n");
  ASSERT_EQ(link((dir + "/run.log").c_str(), (dir + "/log-link.json").c_str()), 0);
  ASSERT_EQ(link((dir + "/app.exe").c_str(), (dir + "/app-link.json").c_str()), 0);
  const std::string image = readFile(dir + "/app.exe");
  struct Case {
    const char* what;
    std::string json;
    bool reportWritten;  // a module is known to be read only once the walk has run
  } cases[] = {
      {"the log", dir + "/log-link.json", false},
      {"the target", dir + "/app-link.json", false},
      {"a module found", dir + "/tvk_dep.dll", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string logBefore = readFile(dir + "/run.log");
    ToolResult run = runTool({"--json", toolPath(c.json), toolPath(dir + "/app.exe"), toolPath(dir + "/run.log")}, dir);
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(oneLine(run.stderrText) && run.stderrText.starts_with("tavrenik: --json ")) << run.stderrText;
    EXPECT_EQ(readFile(dir + "/app.exe"), image);
    EXPECT_EQ(readFile(dir + "/tvk_dep.dll"), "found, but no image");
    const std::string logAfter = readFile(dir + "/run.log");
    EXPECT_TRUE(logAfter.starts_with(logBefore));
    EXPECT_EQ(logAfter.size() > logBefore.size(), c.reportWritten);
  }
  EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"app-link.json", "app.exe", "log-link.json", "run.log",
                                                       "tvk_dep.dll"}));
}

// A FIFO, a link to a device and /dev/stdout are written to as they are:
// replacing them would leave a reader waiting for ever, or replace a device
// with a file. (Wine opens FIFOs a way of its own; real Windows has none.)
TEST(Outputs, JsonGoesIntoFifosAndDevicesInPlace) {
  if (runningUnderWine()) GTEST_SKIP() << "Linux FIFOs and devices";
  const std::string dir = makeTempDir();
  writeImage(dir + "/app.exe", {});

  const std::string fifo = dir + "/doc.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
  });
  EXPECT_EQ(runTool({"--json", fifo, dir + "/app.exe", dir + "/run.log"}, dir).status, 0);
  reader.join();
  EXPECT_EQ(nlohmann::json::parse(received, nullptr, false).value("status", -1), 0) << received;
  EXPECT_TRUE(fs::is_fifo(fifo));

  const std::string toNull = dir + "/null.json";
  fs::create_symlink("/dev/null", toNull);
  EXPECT_EQ(runTool({"--json", toNull, dir + "/app.exe", dir + "/run.log"}, dir).status, 0);
  EXPECT_TRUE(fs::is_symlink(toNull));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  ToolResult run = runTool({"--json", "/dev/stdout", dir + "/app.exe", dir + "/run.log"}, dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(nlohmann::json::parse(run.stdoutText, nullptr, false).value("status", -1), 0) << run.stdoutText;
  EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"app.exe", "doc.fifo", "null.json", "run.log"}));
}

// An existing file is replaced whole and keeps its permission bits; a link,
// given to either document, keeps leading to the file it named, which is the
// one replaced; files left by earlier runs are stepped around, and nothing
// new is left beside the document, even when its name is too long to add a
// suffix to.
TEST(Outputs, JsonReplacesAFileKeepingItsModeAndLinks) {
  const std::string dir = makeTempDir();
  writeImage(dir + "/app.exe", {});
  const std::string longName(runningUnderWine() ? 120 : 248, 'j');  // 253 bytes with ".json"
  writeFile(dir + "/out.json", "old");
  writeFile(dir + "/out.json.1.tmp", "left by a killed run");
  std::vector<std::string> before = entriesOf(dir);
  for (const std::string& name : {std::string("out.json"), longName + ".json"}) {
    SCOPED_TRACE(name.size());
    EXPECT_EQ(runTool({"--json", toolPath(dir + "/" + name), toolPath(dir + "/app.exe"), toolPath(dir + "/run.log")}, dir)
                  .status,
              0);
    EXPECT_EQ(nlohmann::json::parse(readFile(dir + "/" + name), nullptr, false).value("status", -1), 0);
  }
  before.push_back(longName + ".json");
  before.push_back("run.log");
  std::sort(before.begin(), before.end());
  EXPECT_EQ(entriesOf(dir), before);
  EXPECT_EQ(readFile(dir + "/out.json.1.tmp"), "left by a killed run");

  // Wine's permission bits are its own mapping of Windows' access rights;
  // Wine keeps a file's hidden attribute as Samba does, in an extended
  // attribute (where the file system has them).
  const std::string out = dir + "/out.json";
  const bool hidden =
      runningUnderWine() && setxattr(out.c_str(), "user.DOSATTRIB", "0x2", 3, 0) == 0;
  if (!runningUnderWine()) {
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  }
  writeFile(dir + "/page.html", "old page");
  fs::create_symlink("out.json", dir + "/link.json");
  fs::create_symlink("page.html", dir + "/link.html");
  EXPECT_EQ(runTool({"--json", toolPath(dir + "/link.json"), "--html", toolPath(dir + "/link.html"),
                     toolPath(dir + "/app.exe"), toolPath(dir + "/run.log")},
                    dir)
                .status,
            0);
  EXPECT_TRUE(fs::is_symlink(dir + "/link.json"));
  EXPECT_TRUE(fs::is_symlink(dir + "/link.html"));
  EXPECT_EQ(nlohmann::json::parse(readFile(dir + "/out.json"), nullptr, false).value("status", -1), 0);
  EXPECT_TRUE(readFile(dir + "/page.html").starts_with("<!DOCTYPE html>"));
  before.insert(before.end(), {"link.html", "link.json", "page.html"});
  std::sort(before.begin(), before.end());
  EXPECT_EQ(entriesOf(dir), before);
  if (hidden) {
    char value[16] = {};
    EXPECT_EQ(getxattr(out.c_str(), "user.DOSATTRIB", value, sizeof value - 1), 3);
    EXPECT_STREQ(value, "0x2");
  }
  if (runningUnderWine()) return;
  struct stat st{};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A link that leads to no file is refused as an output, as the one line
// says: creating a file through it is how a link planted in a shared folder
// would steer a write elsewhere.
TEST(Outputs, LinkToNoFileIsRefused) {
  if (runningUnderWine()) GTEST_SKIP() << "Wine shows a link that leads to no file as no file at all";
  const std::string dir = makeTempDir();
  writeImage(dir + "/app.exe", {});
  const std::string link = dir + "/dangling.doc";
  fs::create_symlink("nowhere.doc", link);
  const std::vector<std::string> runs[] = {
      {"--json", link, dir + "/app.exe", dir + "/run.log"},
      {"--html", link, dir + "/app.exe", dir + "/run.log"},
      {"--save-profile", link, "--system-dir", dir},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0]);
    ToolResult run = runTool(args, dir);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.stderrText, "tavrenik: " + args[0] + " " + link + ": is a symbolic link to no file\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"app.exe", "dangling.doc"}));
  }
}

// --json and --html may not end in one file, however the two paths spell it:
// the page would replace the document. The file they replace, or the one
// they would create, decides; the run is refused before anything is written.
TEST(Outputs, JsonAndHtmlNamingOneFileAreRefused) {
  const std::string dir = makeTempDir();
  writeImage(dir + "/app.exe", {});
  fs::create_directory(dir + "/sub");
  writeFile(dir + "/old.doc", "old");
  fs::create_symlink("old.doc", dir + "/link.doc");
  fs::create_hard_link(dir + "/old.doc", dir + "/hard.doc");
  const std::vector<std::string> kept = entriesOf(dir);
  const bool windows = runningUnderWine();
  struct Case {
    const char* what;
    std::string json, html;
    bool same;
  } cases[] = {
      {"a relative and an absolute path, no file yet", "new.doc", toolPath(dir + "/new.doc"), true},
      {"./ before the name, no file yet", "new.doc", "./new.doc", true},
      {"the folder by another way, no file yet", "new.doc", toolPath(dir + "/sub/../new.doc"), true},
      {"a file and a link to it", "old.doc", "link.doc", true},
      {"a file and a hard link to it", "hard.doc", "old.doc", true},
      {"a file and its path", "old.doc", toolPath(dir + "/old.doc"), true},
      {"another letter case, no file yet", "new.doc", "NEW.DOC", windows},
      {"another letter case", "old.doc", "OLD.DOC", windows},
      {"two files", "new.doc", "sub/new.doc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolResult run = runTool({"--json", c.json, "--html", c.html, toolPath(dir + "/app.exe"), "run.log"}, dir);
    if (c.same) {
      EXPECT_EQ(run.status, 2);
      EXPECT_TRUE(oneLine(run.stderrText) &&
                  run.stderrText.starts_with("tavrenik: --json and --html name the same file: " + c.html))
          << run.stderrText;
      EXPECT_EQ(entriesOf(dir), kept);
      EXPECT_EQ(readFile(dir + "/old.doc"), "old");
    } else {
      EXPECT_EQ(run.status, 0) << run.stderrText;
      for (const std::string& name : entriesOf(dir)) {
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) fs::remove(dir + "/" + name);
      }
      fs::remove(dir + "/sub/new.doc");
      writeFile(dir + "/old.doc", "old");
    }
  }
}

// Runs at once, each replacing one existing document, while a reader polls
// it: the reader finds the old document or a whole new one every time, never
// no file, and no run fails or leaves a temporary file behind.
TEST(Outputs, ConcurrentRunsReplaceTheDocumentWithNoGap) {
  const std::string dir = makeTempDir();
  const std::string work = makeTempDir();  // the runs' statuses, the reader's counts
  writeImage(dir + "/app.exe", {"tvk_gone.dll"});
  const std::string document = dir + "/out.json";
  writeFile(document, "{\"old\": true}\n");
  const std::string stop = work + "/stop", counts = work + "/counts", statuses = work + "/statuses";

  // The reader is a process of its own, and the runs are started by one
  // shell: a thread busy with memory while another forks could leave a child
  // waiting on a lock no one will free.
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    long reads = 0, missing = 0, partial = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (access(stop.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end) {
      int fd = open(document.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        ++missing;
        continue;
      }
      std::string text;
      char buffer[8192];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
      close(fd);
      ++reads;
      if (!nlohmann::json::accept(text)) ++partial;
    }
    const std::string line = std::to_string(reads) + " " + std::to_string(missing) + " " + std::to_string(partial);
    int fd = open(counts.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    _exit(fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1);
  }
  std::vector<std::string> runs = {"/bin/sh", "-c", "for i in 1 2 3 4 5 6; do (\"$@\"; echo $? >>\"$0\") & done; wait",
                                   statuses};
  for (const std::string& arg :
       toolCommand({"--json", toolPath(document), toolPath(dir + "/app.exe"), toolPath(dir + "/run.log")}))
    runs.push_back(arg);
  std::string complaints;
  int rounds = 0;
  for (const auto start = std::chrono::steady_clock::now();
       rounds < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(40); ++rounds) {
    complaints += runProgram(runs, dir).stderrText;
  }
  writeFile(stop, "");
  int readerStatus = -1;
  ASSERT_EQ(waitpid(reader, &readerStatus, 0), reader);
  EXPECT_TRUE(WIFEXITED(readerStatus) && WEXITSTATUS(readerStatus) == 0);

  std::string expected;
  for (int i = 0; i < rounds * 6; ++i) expected += "1\n";
  EXPECT_EQ(readFile(statuses), expected) << complaints;
  long reads = -1, missing = -1, partial = -1;
  std::istringstream(readFile(counts)) >> reads >> missing >> partial;
  EXPECT_EQ(missing, 0) << "of " << reads + missing << " reads";
  EXPECT_EQ(partial, 0);
  EXPECT_GT(reads, 0);
  EXPECT_EQ(nlohmann::json::parse(readFile(document), nullptr, false).value("status", -1), 1);
  EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"app.exe", "out.json", "run.log"}));
}

// A report cut short by a run that was killed while appending it lacks its
// end line; the next run's report starts on a line of its own all the same.
TEST(Outputs, ReportAfterACutReportStartsOnItsOwnLine) {
  const std::string dir = makeTempDir();
  writeImage(dir + "/app.exe", {});
  const std::string cut = "\r\n[2026-01-01 00:00:00.000] ===== tavrenik =====\r\nTarget: /x/app.exe\r\nExeD";
  writeFile(dir + "/run.log", cut);
  EXPECT_EQ(runTool({toolPath(dir + "/app.exe"), toolPath(dir + "/run.log")}, dir).status, 0);
  const std::string log = readFile(dir + "/run.log");
  ASSERT_TRUE(log.starts_with(cut));
  EXPECT_TRUE(log.substr(cut.size()).starts_with("\r\n[")) << log.substr(cut.size(), 40);
}

// Windows takes aux.log or con.json for a device: the report or document
// would go to a port or nowhere while the run said it was written. Linux has
// no such names. NUL alone stays the explicit way to throw a report away.
TEST(Outputs, DeviceNamesAreRefusedWhereWindowsReservesThem) {
  const std::string dir = makeTempDir();
  writeImage(dir + "/app.exe", {});
  const bool windows = runningUnderWine();
  for (const char* name : {"aux.log", "nul.log", "Con.Txt"}) {
    SCOPED_TRACE(name);
    ToolResult run = runTool({toolPath(dir + "/app.exe"), toolPath(dir + "/" + name)}, dir);
    EXPECT_EQ(run.status, windows ? 3 : 0);
    EXPECT_EQ(run.stdoutText + run.stderrText, "");
    EXPECT_EQ(fs::exists(dir + "/" + name), !windows);
  }
  ToolResult json = runTool({"--json", toolPath(dir + "/com1.json"), toolPath(dir + "/app.exe"), toolPath(dir + "/run.log")}, dir);
  EXPECT_EQ(json.status, windows ? 3 : 0);
  EXPECT_EQ(json.stderrText.starts_with("tavrenik: --json "), windows) << json.stderrText;
  if (windows) {
    EXPECT_EQ(runTool({toolPath(dir + "/app.exe"), "NUL"}, dir).status, 0);
  }
}

// A parent may hand standard output over in non-blocking mode: once the pipe
// is full the tool waits for the reader instead of giving up.
TEST(Outputs, NonBlockingStandardOutputIsWaitedFor) {
  if (runningUnderWine()) GTEST_SKIP() << "a Linux descriptor flag";
  const std::string dir = makeTempDir();
  writeImage(dir + "/app.exe", longMissingNames(800));
  const std::string fifo = dir + "/out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pipe fills meanwhile
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
  });
  ToolSetting setting;
  setting.stdoutPath = fifo;
  setting.nonBlockingStdout = true;
  ToolResult run = runTool({"--stdout", dir + "/app.exe"}, dir, setting);
  reader.join();
  EXPECT_EQ(run.status, 1);
  EXPECT_GT(received.size(), 100000u);
  EXPECT_TRUE(received.ends_with("===== end tavrenik =====\n"));
}

// A report too large for memory waits in a scratch file beside the log; with
// no temporary folder usable either, it waits in memory, and lands whole.
TEST(Outputs, LargeReportNeedsNoTemporaryFolder) {
  if (runningUnderWine()) GTEST_SKIP() << "the Linux environment's TMPDIR";
  const std::string dir = makeTempDir();
  writeImage(dir + "/app.exe", longMissingNames(6500));
  ToolSetting setting;
  setting.environment = {{"TMPDIR", dir + "/no-such-folder"}};
  for (const std::string& log : {dir + "/run.log", std::string("/dev/stdout")}) {
    SCOPED_TRACE(log);
    setting.stdoutPath = dir + "/stdout.log";
    EXPECT_EQ(runTool({dir + "/app.exe", log}, dir, setting).status, 1);
    const std::string report = readFile(log == "/dev/stdout" ? setting.stdoutPath : log);
    EXPECT_GT(report.size(), size_t{1} << 20);
    EXPECT_TRUE(report.ends_with("===== end tavrenik =====\r\n"));
  }
  EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"app.exe", "run.log", "stdout.log"}));
}

}  // namespace
