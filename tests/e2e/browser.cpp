/*
 * Runs a headless browser as a child process and talks to it over two pipes in its JSON protocol,
 * where each message ends with a NUL byte. startBrowser forks the browser, opens one page and
 * attaches a session to it. call sends a command with the next id and reads messages until that
 * id's answer comes back, keeping every event it meets in Browser::events through keepEvent.
 * readMessage keeps any bytes past the last NUL in pending, so a read that carries several
 * messages, or half of one, loses nothing. openPage, evaluate and command all go through call, and
 * closeBrowser ends the process group, which netLogPageRequests needs before the net log is
 * complete.
 */
#include "tests/e2e/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "tests/e2e/tool_runner.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A page of the tests loads in well under a second; this only keeps a
// browser that stopped answering from stopping the suite.
constexpr auto kAnswerTime = std::chrono::seconds(60);

// Loops because write may take only part of the bytes. EINTR retries, while an error or a
// zero-byte write returns false. One such error is EPIPE once the browser is gone, which the
// ignored SIGPIPE in startBrowser turns into a failed write rather than a signal.
bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Every message takes the next id from lastId so that call can match its answer. Only page
// commands carry sessionId; browser-level ones such as Target.createTarget go without it. A failed
// write only sets error, and the id is still returned.
int send(Browser& browser, const std::string& method, const Json& params, bool toPage) {
  Json message = {{"id", ++browser.lastId}, {"method", method}, {"params", params}};
  if (toPage) message["sessionId"] = browser.session;
  if (!writeAll(browser.toBrowser, message.dump() + std::string(1, '\0'))) browser.error = "the browser's pipe is closed";
  return browser.lastId;
}

// The next message, or null when none came in time.
Json readMessage(Browser& browser, Clock::time_point deadline) {
  for (;;) {
    // A NUL in pending means a whole message is buffered. It is parsed without exceptions, and
    // text that is not JSON is dropped before the next message is tried.
    const size_t end = browser.pending.find('\0');
    if (end != std::string::npos) {
      Json message = Json::parse(browser.pending.substr(0, end), nullptr, false);
      browser.pending.erase(0, end + 1);
      if (message.is_discarded()) continue;
      return message;
    }
    // The time left is recomputed on each pass, so an interrupted or empty poll just loops and the
    // overall deadline still holds.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      browser.error = "the browser did not answer in time";
      return nullptr;
    }
    pollfd ready{browser.fromBrowser, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[65536];
    // A zero-byte read means the browser closed its end, which ends the wait with an error at once
    // instead of at the deadline.
    ssize_t n = read(browser.fromBrowser, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      browser.error = "the browser closed its pipe";
      return nullptr;
    }
    browser.pending.append(chunk, static_cast<size_t>(n));
  }
}

// Keeps an event; a dialog is dismissed, or the page would wait for it.
void keepEvent(Browser& browser, Json event) {
  // The dismissal is sent without waiting. Its answer arrives later with an id that no caller is
  // waiting for, and call skips it.
  if (event["method"] == "Page.javascriptDialogOpening")
    send(browser, "Page.handleJavaScriptDialog", {{"accept", false}}, true);
  browser.events.push_back(std::move(event));
}

Json call(Browser& browser, const std::string& method, const Json& params, bool toPage,
          std::chrono::seconds wait = kAnswerTime) {
  // Events that arrive before the answer are kept, not lost. That is how openPage can find a load
  // event that came in during Page.navigate.
  const int id = send(browser, method, params, toPage);
  const auto deadline = Clock::now() + wait;
  for (;;) {
    Json message = readMessage(browser, deadline);
    if (message.is_null()) return nullptr;
    if (message.contains("method")) {
      keepEvent(browser, std::move(message));
      continue;
    }
    if (message.value("id", -1) != id) continue;  // a dismissed dialog's answer
    // A protocol error becomes error, prefixed with the method name (for example "Page.navigate:
    // {...}"), and the call returns null.
    if (message.contains("error")) {
      browser.error = method + ": " + message["error"].dump();
      return nullptr;
    }
    return message["result"];
  }
}

std::string fileUrl(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (char byte : path) {
    const auto c = static_cast<unsigned char>(byte);
    if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

// Asks the browser to close, closes both pipes, then polls for its exit up to 200 times at 50 ms,
// about ten seconds in all. If it still has not exited, the group kill ends it and the blocking
// waitpid reaps it. Setting pid to -1 makes any later call do nothing, such as the destructor's
// after netLogPageRequests.
void closeBrowser(Browser& browser) {
  if (browser.pid <= 0) return;
  if (browser.toBrowser >= 0) send(browser, "Browser.close", Json::object(), false);
  if (browser.toBrowser >= 0) close(browser.toBrowser);
  if (browser.fromBrowser >= 0) close(browser.fromBrowser);
  browser.toBrowser = browser.fromBrowser = -1;
  bool reaped = false;
  for (int i = 0; i < 200 && !reaped; ++i) {
    reaped = waitpid(browser.pid, nullptr, WNOHANG) == browser.pid;
    if (!reaped) usleep(50000);
  }
  // Its helper processes are in its process group: none outlives the test.
  kill(-browser.pid, SIGKILL);
  if (!reaped) waitpid(browser.pid, nullptr, 0);
  browser.pid = -1;
}

}  // namespace

Browser::~Browser() { closeBrowser(*this); }

std::vector<std::string> netLogPageRequests(Browser& browser) {
  // Closing first is needed, because the net log is complete only once the browser has exited.
  closeBrowser(browser);
  Json log = Json::parse(readFile(browser.netLogPath), nullptr, false);
  if (log.is_discarded() || !log.contains("constants") || !log.contains("events")) return {"unreadable net log"};
  // Event types in the log are numbers whose names come from its constants table, so the number
  // for URL_REQUEST_START_JOB is looked up first. If it is absent, startJob stays -1, and the
  // default of -2 for an event without a type keeps such events from matching it.
  int startJob = -1;
  for (const auto& [name, value] : log["constants"]["logEventTypes"].items())
    if (name == "URL_REQUEST_START_JOB") startJob = value.get<int>();
  std::vector<std::string> urls;
  for (const Json& event : log["events"]) {
    if (event.value("type", -2) != startJob || !event.contains("params")) continue;
    const Json& params = event["params"];
    // Requests whose initiator is "not an origin" are the browser's own and are left out.
    if (params.contains("url") && params.value("initiator", "") != "not an origin")
      urls.push_back(params["url"].get<std::string>());
  }
  return urls;
}

// The environment variable wins when it is set and not empty. Otherwise each PATH directory is
// tried in order for an executable chromium; "/usr/local/bin:/usr/bin" tries
// /usr/local/bin/chromium, then /usr/bin/chromium. An unset PATH searches /usr/bin only, and an
// empty result means not found.
std::string chromiumPath() {
  const char* given = std::getenv("TAVRENIK_CHROMIUM");
  if (given != nullptr && *given != '\0') return given;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin";
  size_t start = 0;
  // Looping while start <= size also visits an empty last entry, so "a:" tries a/chromium and then
  // /chromium.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/chromium";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool startBrowser(Browser& browser) {
  const std::string executable = chromiumPath();
  if (executable.empty()) {
    browser.error = "chromium not found (Debian's chromium package; scripts/install-deps.sh installs it)";
    return false;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string work = makeTempDir();
  browser.profileDir = work + "/profile";
  browser.netLogPath = work + "/netlog.json";
  int toChild[2], fromChild[2];
  // Close-on-exec keeps these pipes out of the browser, except for the two ends placed at 3 and 4
  // by dup2, which clears that flag on its copies.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    browser.error = "no pipe";
    return false;
  }
  // The host rule makes every name lookup fail, so no page can reach a host by name.
  // --remote-debugging-pipe makes the browser read commands on fd 3 and write answers on fd 4.
  const std::vector<std::string> args = {
      executable, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
      "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-extensions",
      "--disable-quic", "--disable-default-apps", "--host-resolver-rules=MAP * ~NOTFOUND",
      "--window-size=1280,900", "--user-data-dir=" + browser.profileDir, "--log-net-log=" + browser.netLogPath,
      "--remote-debugging-pipe", "about:blank"};
  const std::string logPath = work + "/chromium.log";
  pid_t pid = fork();
  if (pid == 0) {
    // Its own process group lets closeBrowser kill the browser and all its helpers with one
    // signal.
    setpgid(0, 0);
    // Both ends are first copied to 10 or above. Otherwise dup2 onto 3 could close a pipe end that
    // sat at fd 4 before it was copied, and likewise the other way round.
    int in = fcntl(toChild[0], F_DUPFD, 10), out = fcntl(fromChild[1], F_DUPFD, 10);
    dup2(in, 3);
    dup2(out, 4);
    int devNull = open("/dev/null", O_RDONLY);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(devNull, 0);
    dup2(log, 1);
    dup2(log, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(executable.c_str(), argv.data());
    // Reached only if execv fails; _exit skips the atexit handlers and destructors the child
    // inherited.
    _exit(127);
  }
  // The parent closes the child's ends so that its reads see end of file once the browser exits.
  close(toChild[0]);
  close(fromChild[1]);
  browser.toBrowser = toChild[1];
  browser.fromBrowser = fromChild[0];
  if (pid < 0) {
    browser.error = "fork failed";
    return false;
  }
  browser.pid = pid;
  // A new page target is created and attached in flattened mode. Its messages then come on the
  // same pipe, tagged with the returned sessionId.
  Json target = call(browser, "Target.createTarget", {{"url", "about:blank"}}, false);
  if (target.is_null()) return false;
  Json attached = call(browser, "Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, false);
  if (attached.is_null()) return false;
  browser.session = attached["sessionId"].get<std::string>();
  // Enabling these domains is what makes the browser send page, network, console and log events at
  // all.
  for (const char* domain : {"Page.enable", "Network.enable", "Runtime.enable", "Log.enable"})
    if (call(browser, domain, Json::object(), true).is_null()) return false;
  return true;
}

bool openPage(Browser& browser, const std::string& path) {
  // Events are cleared before navigating, so the load event looked for belongs to this page.
  browser.events.clear();
  if (call(browser, "Page.navigate", {{"url", fileUrl(path)}}, true).is_null()) return false;
  const auto deadline = Clock::now() + kAnswerTime;
  // The load event may already have arrived while call waited for the navigation's answer, in
  // which case it is among the kept events.
  for (const Json& event : browser.events)
    if (event["method"] == "Page.loadEventFired") return true;
  for (;;) {
    Json message = readMessage(browser, deadline);
    if (message.is_null()) return false;
    // Answers are skipped and events are kept; the load event also ends the wait.
    if (!message.contains("method")) continue;
    const bool loaded = message["method"] == "Page.loadEventFired";
    keepEvent(browser, std::move(message));
    if (loaded) return true;
  }
}

// awaitPromise makes an expression that yields a promise return its settled value. An exception in
// the page sets error with its details. A result without a value, such as undefined, also returns
// null but leaves error unchanged.
Json evaluate(Browser& browser, const std::string& expression, std::chrono::seconds wait) {
  Json result = call(browser, "Runtime.evaluate",
                     {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, true, wait);
  if (result.is_null()) return nullptr;
  if (result.contains("exceptionDetails")) {
    browser.error = "script failed: " + result["exceptionDetails"].dump();
    return nullptr;
  }
  return result["result"].value("value", Json());
}

Json command(Browser& browser, const std::string& method, const Json& params) {
  return call(browser, method, params, true);
}

// Copies the matching events in the order they were kept, which covers only what arrived since the
// last openPage.
std::vector<Json> eventsNamed(const Browser& browser, const std::string& method) {
  std::vector<Json> found;
  for (const Json& event : browser.events)
    if (event["method"] == method) found.push_back(event);
  return found;
}

// Each URL comes from a requestWillBeSent event, in the order the browser reported them.
std::vector<std::string> requestedUrls(const Browser& browser) {
  std::vector<std::string> urls;
  for (const Json& event : eventsNamed(browser, "Network.requestWillBeSent"))
    urls.push_back(event["params"]["request"]["url"].get<std::string>());
  return urls;
}
