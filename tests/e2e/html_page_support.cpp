/*
 * Helpers that the HTML page's browser tests share. runWithPage runs the tool into a fresh folder
 * and returns its status, its masked log and the path of its page. open and run drive that page
 * through the browser. treeLinesOf and labelAndName cut the report down to the lines the tree
 * should show. expectQuiet checks, once a test is done, that the page made no request, opened no
 * dialog and logged nothing. largePage builds each synthetic folder's page once and keeps it for
 * the whole test program.
 */
#include "tests/e2e/html_page_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "bench/pe_folders.h"
#include "tests/e2e/tool_runner.h"

namespace fs = std::filesystem;

namespace html_page {

// The sample folder is shared with other tests: the page and the log go
// elsewhere.
PageRun runWithPage(const std::string& dir, const std::string& target, std::vector<std::string> options) {
  // The options are inserted at the front, so the order is --html, the page, the caller's options,
  // the target and then the log.
  const std::string out = makeTempDir();
  options.insert(options.begin(), {"--html", toolPath(out + "/report.html")});
  options.push_back(toolPath(dir + "/" + target));
  options.push_back(toolPath(out + "/run.log"));
  ToolResult run = runTool(options, dir);
  // The tool has to write nothing to stdout or stderr; any output at all fails the test.
  EXPECT_EQ(run.stdoutText + run.stderrText, "");
  return {run.status, maskTimestamps(readFile(out + "/run.log")), out + "/report.html"};
}

Lines treeLinesOf(const std::string& report) {
  Lines lines;
  std::istringstream in(report);
  bool moduleLineSeen = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // On a line of only spaces, find_first_not_of gives npos, and std::min clamps it to the line's
    // size so that substr returns an empty string instead of throwing.
    const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    const bool moduleLine = text.starts_with("[MOD] ");
    // Only the first [MOD] line is kept, which is the target's. For example, "    [FOUND] a.dll"
    // is kept as "[FOUND] a.dll", with its indent dropped.
    if ((moduleLine && !moduleLineSeen) || text.starts_with("[FOUND] ") || text.starts_with("[MISSING] ") ||
        text.starts_with("[SKIP] ") || text.starts_with("[MISSING-EXPORT] ") ||
        text.starts_with("[MISSING-ORDINAL] ") || text.starts_with("[ERR] cannot map: "))
      lines.push_back(text);
    moduleLineSeen = moduleLineSeen || moduleLine;
  }
  return lines;
}

Lines sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string labelAndName(const std::string& line) {
  size_t space = line.find(' ');
  // The line is cut at its second space, so "[FOUND] tvk_a.dll (api-set)" gives "[FOUND]
  // tvk_a.dll". A line with one space or none is returned whole, because substr(0, npos) takes
  // everything.
  size_t end = space == std::string::npos ? line.size() : line.find(' ', space + 1);
  return line.substr(0, end);
}

Lines strings(const Json& value) {
  Lines out;
  if (value.is_array())
    for (const Json& item : value) out.push_back(item.is_string() ? item.get<std::string>() : item.dump());
  return out;
}

Lines labelsAndNames(const Lines& lines) {
  Lines out;
  for (const std::string& line : lines) out.push_back(labelAndName(line));
  return out;
}

bool open(OpenPage& page, const std::string& path) {
  page.path = path;
  if (!startBrowser(page.browser)) return false;
  return openPage(page.browser, path);
}

Json run(OpenPage& page, const std::string& script) {
  Json value = evaluate(page.browser, script);
  // A failed script fails the test but still returns its value, so the test can go on.
  EXPECT_TRUE(page.browser.error.empty()) << page.browser.error;
  return value;
}

const char kTreeLines[] = "[...document.querySelectorAll('#tree .l')].map(e => e.textContent)";
const char kVisibleLines[] =
    "[...document.querySelectorAll('#tree .l')].filter(e => e.checkVisibility()).map(e => e.textContent)";

void filterFor(OpenPage& page, const std::string& text) {
  // Setting value alone fires no event, so an input event is dispatched. The returned promise then
  // makes the evaluation wait 500 ms.
  run(page, "(() => { const q = document.getElementById('q'); q.value = " + Json(text).dump() +
                "; q.dispatchEvent(new Event('input')); return new Promise(r => setTimeout(r, 500)); })()");
}

void expectQuiet(OpenPage& page) {
  const Lines urls = [&] {
    Lines u = requestedUrls(page.browser);
    // Every URL ending in the page's file name is dropped, so any other request counts as a
    // failure.
    u.erase(std::remove_if(u.begin(), u.end(), [&](const std::string& url) { return url.ends_with(fs::path(page.path).filename().string()); }), u.end());
    return u;
  }();
  EXPECT_EQ(urls, Lines{}) << "requests besides the page itself";
  EXPECT_TRUE(eventsNamed(page.browser, "Page.javascriptDialogOpening").empty()) << "a dialog opened";
  for (const Json& entry : eventsNamed(page.browser, "Log.entryAdded")) ADD_FAILURE() << entry.dump();
  for (const Json& entry : eventsNamed(page.browser, "Runtime.consoleAPICalled")) ADD_FAILURE() << entry.dump();
  for (const Json& entry : eventsNamed(page.browser, "Runtime.exceptionThrown")) ADD_FAILURE() << entry.dump();
  // The page's own script did run: the quiet is not that of a page whose
  // script was blocked.
  EXPECT_EQ(Json("js"), evaluate(page.browser, "document.documentElement.className"));
  // And the browser's own log of its network use names no request of a page.
  EXPECT_EQ(netLogPageRequests(page.browser), Lines{});
}

const PageRun& largePage(int modules, bool holes) {
  // The static map keeps each page for the test program's lifetime. References to its entries stay
  // valid as new keys are added.
  static std::map<std::pair<int, bool>, PageRun> pages;
  auto at = pages.find({modules, holes});
  if (at != pages.end()) return at->second;
  const std::string dir = makeTempDir() + "/tree";
  EXPECT_TRUE(bench::makeTreeFolder(dir, modules, 2));
  // With holes, the loop removes m00010.dll, m00020.dll and so on, and keeps the target
  // m00000.exe.
  for (int i = 10; holes && i < modules; i += 10) {
    char name[32];
    std::snprintf(name, sizeof name, "m%05d.dll", i);
    fs::remove(dir + "/" + name);
  }
  const char* linux = std::getenv("TAVRENIK_LINUX_EXE");
  // The Linux build is used only under Wine, above 2,500 modules, and when TAVRENIK_LINUX_EXE is
  // set. Through that path runWithPage's empty-output check is skipped.
  if (!runningUnderWine() || modules <= 2500 || linux == nullptr) return pages[{modules, holes}] = runWithPage(dir, "m00000.exe");
  const std::string out = makeTempDir();
  const ToolResult run = runProgram({linux, "--html", out + "/report.html", dir + "/m00000.exe", out + "/run.log"}, dir);
  return pages[{modules, holes}] = {run.status, maskTimestamps(readFile(out + "/run.log")), out + "/report.html"};
}

std::string sampleDir() { return std::string(TAVRENIK_FIXTURE_DIR) + "/sample"; }

}  // namespace html_page
