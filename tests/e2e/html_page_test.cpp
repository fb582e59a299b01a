// --html end to end: the page the tool writes (natively or under Wine),
// opened in headless chromium on Linux and used as a person would: the tree
// against the report, the summary's links, "problems only", the filter, and
// hostile names that must stay text. The page may ask for nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/e2e/browser.h"
#include "tests/e2e/html_page_support.h"
#include "tests/e2e/program_folder.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/api_set_builder.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;

namespace {

using namespace html_page;

// expectQuiet's checks see what they look for: a page without the policy that
// asks for an image and opens a dialog is caught by each of them.
TEST(HtmlPage, TheBrowserChecksSeeRequestsAndDialogs) {
  const std::string path = makeTempDir() + "/leaky.html";
  writeFile(path, "<!DOCTYPE html><img src=\"http://tvk.test/x.png\"><script>alert(1)</script>");
  OpenPage page;
  ASSERT_TRUE(open(page, path)) << page.browser.error;
  run(page, "new Promise(r => setTimeout(r, 300))");
  EXPECT_EQ(requestedUrls(page.browser), (Lines{"file://" + path, "http://tvk.test/x.png"}));
  EXPECT_EQ(eventsNamed(page.browser, "Page.javascriptDialogOpening").size(), 1u);
  EXPECT_EQ(netLogPageRequests(page.browser), Lines{"http://tvk.test/x.png"});
}

TEST(HtmlPage, SampleFolderShowsTheReportAsATree) {
  PageRun tool = runWithPage(sampleDir(), "sample.exe");
  ASSERT_EQ(tool.status, 1);
  OpenPage page;
  ASSERT_TRUE(open(page, tool.page)) << page.browser.error;

  // Line for line what the report says, each found module's imports under
  // the line that first reached it.
  EXPECT_EQ(sorted(strings(run(page, kTreeLines))), sorted(treeLinesOf(tool.report)));
  EXPECT_EQ(run(page, "document.getElementById('verdict').textContent"),
            "will not start: 1 module missing, 1 of another machine type, 1 cannot be loaded");
  EXPECT_NE(tool.report.find(run(page, "document.querySelector('#summary .l').textContent").get<std::string>()),
            std::string::npos);
  const char* parentOf =
      "(name => { const l = [...document.querySelectorAll('#tree .l')].find(e => e.textContent.startsWith(name));"
      " const up = l.closest('li').parentElement.closest('li');"
      " return up.querySelector('.l').textContent.split(' ').slice(0, 2).join(' '); })";
  EXPECT_EQ(run(page, std::string(parentOf) + "('[FOUND] samplemath.dll')"), "[FOUND] SampleCore.DLL");
  EXPECT_EQ(run(page, std::string(parentOf) + "('[ERR] cannot map')"), "[FOUND] notanimage.dll");
  // samplecore.dll again, from sampleplugin.dll: a link to where it is shown.
  EXPECT_EQ(run(page,
                "(() => { const l = [...document.querySelectorAll('#tree .l')].find(e => "
                "e.textContent.startsWith('[FOUND] samplecore.dll'));"
                " const id = l.parentElement.querySelector('a.go').getAttribute('href').slice(1);"
                " return document.getElementById(id).querySelector('.l').textContent.split(' ')[1]; })()"),
            "SampleCore.DLL");

  // Each problem is one click from the summary, even with the tree folded.
  Json linked = run(page, "[...document.querySelectorAll('#summary a[href^=\"#p\"]')].map(a => a.getAttribute('href'))");
  Json problems = run(page, "[...document.querySelectorAll('#tree .l[id]')].map(e => '#' + e.id)");
  EXPECT_EQ(sorted(strings(linked)), sorted(strings(problems)));
  // samplecodec, samplelegacy, and notanimage's map error (its found line
  // leads there and is not counted twice).
  EXPECT_EQ(strings(linked).size(), 3u);
  for (const std::string& href : strings(linked)) {
    EXPECT_EQ(run(page, "(() => { document.getElementById('col').click();"
                        " const t = document.getElementById('" + href.substr(1) + "');"
                        " if (t.checkVisibility()) return 'visible while folded';"
                        " document.querySelector('#summary a[href=\"" + href + "\"]').click();"
                        " return t.checkVisibility() && location.hash; })()"),
              href);
  }

  // Problems only: the problems and the lines that lead to them.
  run(page, "document.getElementById('ex').click(); document.getElementById('po').click()");
  EXPECT_EQ(labelsAndNames(strings(run(page, kVisibleLines))),
            (Lines{labelAndName(treeLinesOf(tool.report)[0]), "[MISSING] samplecodec.dll", "[FOUND] samplelegacy.dll",
                   "[FOUND] sampleplugin.dll", "[FOUND] notanimage.dll", "[ERR] cannot"}));
  run(page, "document.getElementById('po').click()");

  // The filter: a module by any part of its name, in any case, with the
  // lines that lead to it.
  filterFor(page, "SAMPLEMATH");
  EXPECT_EQ(labelsAndNames(strings(run(page, kVisibleLines))),
            (Lines{labelAndName(treeLinesOf(tool.report)[0]), "[FOUND] SampleCore.DLL", "[FOUND] samplemath.dll"}));
  EXPECT_EQ(run(page, "document.getElementById('n').textContent"), "1 line matches");
  filterFor(page, "legacy");
  EXPECT_EQ(labelsAndNames(strings(run(page, kVisibleLines))),
            (Lines{labelAndName(treeLinesOf(tool.report)[0]), "[FOUND] samplelegacy.dll"}));
  filterFor(page, "");
  EXPECT_EQ(strings(run(page, kVisibleLines)).size(), treeLinesOf(tool.report).size());

  // Printed, a folded tree is whole and the controls are left out.
  run(page, "document.getElementById('col').click()");
  ASSERT_FALSE(command(page.browser, "Emulation.setEmulatedMedia", {{"media", "print"}}).is_null()) << page.browser.error;
  EXPECT_EQ(strings(run(page, kVisibleLines)).size(), treeLinesOf(tool.report).size());
  EXPECT_EQ(run(page, "document.getElementById('bar').checkVisibility()"), false);
  expectQuiet(page);
}

TEST(HtmlPage, MissingFunctionsAndApiSetsWithExports) {
  const std::string dir = makeProgramDir();
  pe_builder::ModulePlan app;
  app.dll = false;
  app.imports = {{"tvk_lib.dll", {pe_builder::byName("Alpha"), pe_builder::byName("Gone"), pe_builder::byOrdinal(11)}, false},
                 {"api-ms-win-core-tvk-l1-1-0.dll", {pe_builder::byName("Fn")}, false},
                 {"TVK_LIB.DLL", {pe_builder::byName("LateGone")}, true}};
  pe_builder::ModulePlan lib;
  lib.exports = {{1, "Alpha", ""}};
  ASSERT_TRUE(pe_builder::writeFile(dir + "/app.exe", pe_builder::buildPe(pe_builder::moduleImage(app))));
  ASSERT_TRUE(pe_builder::writeFile(dir + "/tvk_lib.dll", pe_builder::buildPe(pe_builder::moduleImage(lib))));

  PageRun tool = runWithPage(dir, "app.exe", {"--exports"});
  ASSERT_EQ(tool.status, 1);
  OpenPage page;
  ASSERT_TRUE(open(page, tool.page)) << page.browser.error;
  const Lines lines = strings(run(page, kTreeLines));
  EXPECT_EQ(sorted(lines), sorted(treeLinesOf(tool.report)));
  for (const char* expected : {"[MISSING-EXPORT] Gone", "[MISSING-ORDINAL] 11", "[MISSING-EXPORT] LateGone (delay-load)",
                               "[SKIP] api-ms-win-core-tvk-l1-1-0.dll (api-set)"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  // Under the found line of the module that lacks them.
  EXPECT_EQ(run(page, "[...document.querySelectorAll('#tree .x .l')].map(e => e.closest('li').parentElement"
                      ".closest('li').querySelector('.l').textContent.split(' ')[1])"),
            Json({"tvk_lib.dll", "tvk_lib.dll", "tvk_lib.dll"}));
  EXPECT_EQ(run(page, "document.getElementById('verdict').textContent"), "will not start: 2 imported functions missing, 1 delay-loaded function missing");
  EXPECT_EQ(run(page, "document.querySelectorAll('#summary a[href^=\"#p\"]').length"), 3);
  run(page, "document.getElementById('po').click()");
  EXPECT_EQ(labelsAndNames(strings(run(page, kVisibleLines))),
            (Lines{labelAndName(lines[0]), "[FOUND] tvk_lib.dll", "[MISSING-EXPORT] Gone", "[MISSING-ORDINAL] 11",
                   "[MISSING-EXPORT] LateGone"}));
  expectQuiet(page);
}

// A module that only delay-load descriptors name is loaded at its first
// call: missing, the program still starts, and the counts tell it from one
// that stops it. The report's lines stay as they are.
TEST(HtmlPage, DelayLoadedModulesMissing) {
  struct {
    Lines imports, delayImports;
    std::string verdict;
    Lines counts;
  } cases[] = {
      {{}, {"tvk_late.dll"}, "starts, but fails when it first calls a function of 1 missing delay-loaded module",
       {"1 delay-loaded module missing", "1 module scanned"}},
      // A name both tables give is loaded at the start.
      {{"tvk_gone.dll"}, {"TVK_GONE.DLL", "tvk_late.dll", "tvk_later.dll"},
       "will not start: 1 module missing, 2 delay-loaded modules missing",
       {"1 module missing", "2 delay-loaded modules missing", "1 module scanned"}},
  };
  for (const auto& c : cases) {
    const std::string dir = makeProgramDir();
    writeTarget(dir, c.imports, c.delayImports);
    PageRun tool = runWithPage(dir, "app.exe");
    ASSERT_EQ(tool.status, 1);
    OpenPage page;
    ASSERT_TRUE(open(page, tool.page)) << page.browser.error;
    EXPECT_EQ(sorted(strings(run(page, kTreeLines))), sorted(treeLinesOf(tool.report)));
    EXPECT_EQ(run(page, "document.getElementById('verdict').textContent"), c.verdict);
    EXPECT_EQ(strings(run(page, "[...document.querySelectorAll('#summary .counts li')].map(e => e.textContent)")),
              c.counts);
    EXPECT_EQ(strings(run(page, "[...document.querySelectorAll('#tree .x')].map(e => e.textContent)")).back(),
              "[MISSING] " + c.delayImports.back() + " delay-loaded");
    expectQuiet(page);
  }
}

// Printed, a page showing part of its tree says so at its top; a whole one
// says nothing.
TEST(HtmlPage, APrintedPartOfTheTreeSaysSo) {
  PageRun tool = runWithPage(sampleDir(), "sample.exe");
  OpenPage page;
  ASSERT_TRUE(open(page, tool.page)) << page.browser.error;
  ASSERT_FALSE(command(page.browser, "Emulation.setEmulatedMedia", {{"media", "print"}}).is_null()) << page.browser.error;
  const char* note =
      "(() => { const n = document.getElementById('pn'); return n.checkVisibility() ?"
      " [n.textContent, n.getBoundingClientRect().top <= document.querySelector('h1').getBoundingClientRect().top] :"
      " 'none'; })()";
  EXPECT_EQ(run(page, note), "none");
  run(page, "document.getElementById('po').click()");
  EXPECT_EQ(run(page, note), Json({"Part of the tree: printed with \"problems only\" on, the other lines left out.", true}));
  filterFor(page, " Legacy ");
  EXPECT_EQ(run(page, note)[0], "Part of the tree: printed with \"problems only\" and the filter \u201CLegacy\u201D on, the other lines left out.");
  run(page, "document.getElementById('po').click()");
  EXPECT_EQ(run(page, note)[0], "Part of the tree: printed with the filter \u201CLegacy\u201D on, the other lines left out.");
  filterFor(page, "");
  EXPECT_EQ(run(page, note), "none");
  expectQuiet(page);
}

// --api-sets: a contract found through its host, one whose host is not
// there and one without a host show as the report shows them, the missing
// ones as problems.
TEST(HtmlPage, ApiSetLinesAsTheReportShowsThem) {
  const std::string dir = makeProgramDir();
  const std::string system = makeTempDir();
  pe_builder::ModulePlan app;
  app.dll = false;
  app.imports = {{"api-ms-win-crt-runtime-l1-1-0.dll", {pe_builder::byName("_initterm")}, false},
                 {"api-ms-win-core-path-l1-1-0.dll", {pe_builder::byName("PathCchCombineEx")}, false},
                 {"ext-ms-win-tvk-absent-l1-1-0.dll", {pe_builder::byName("Fn")}, false}};
  ASSERT_TRUE(pe_builder::writeFile(dir + "/app.exe", pe_builder::buildPe(pe_builder::moduleImage(app))));
  ASSERT_TRUE(pe_builder::writeFile(
      system + "/apisetschema.dll",
      api_set_builder::schemaFile(api_set_builder::buildSchema(
          6, {api_set_builder::contract("api-ms-win-crt-runtime-l1-1-0", "tvk_ucrtbase.dll"),
              api_set_builder::contract("api-ms-win-core-path-l1-1-0", "tvk_kernelbase.dll"),
              api_set_builder::contract("ext-ms-win-tvk-absent-l1-1-0", "")}))));
  ASSERT_TRUE(pe_builder::writeFile(system + "/tvk_ucrtbase.dll", pe_builder::buildPe(pe_builder::moduleImage({}))));

  PageRun tool = runWithPage(dir, "app.exe", {"--api-sets", "--clean", "--system-dir", toolPath(system)});
  ASSERT_EQ(tool.status, 1);
  OpenPage page;
  ASSERT_TRUE(open(page, tool.page)) << page.browser.error;
  const Lines lines = strings(run(page, kTreeLines));
  EXPECT_EQ(sorted(lines), sorted(treeLinesOf(tool.report)));
  for (const char* expected : {"[MISSING] api-ms-win-core-path-l1-1-0.dll (api-set -> tvk_kernelbase.dll)",
                               "[MISSING] ext-ms-win-tvk-absent-l1-1-0.dll (api-set without host)"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("[FOUND] api-ms-win-crt-runtime-l1-1-0.dll -> ") && line.ends_with(" (api-set)");
  }));
  EXPECT_EQ(run(page, "document.getElementById('verdict').textContent"), "will not start: 2 modules missing");
  EXPECT_EQ(run(page, "document.querySelectorAll('#summary a[href^=\"#p\"]').length"), 2);
  expectQuiet(page);
}

TEST(HtmlPage, HostileNamesAreShownAsTextAndRunNothing) {
  const std::string dir = makeProgramDir();
  const Lines hostile = {"<script>alert(1)</script>.dll", "</script><img src=x onerror=alert(2)>.dll",
                         "x\"><svg onload=alert(3)>.dll", "tab\there&amp;.dll", "tvk_a&b.dll"};
  writeTarget(dir, hostile);
  writeImage(dir + "/tvk_a&b.dll", {"<iframe src=x>.dll"});
  PageRun tool = runWithPage(dir, "app.exe");
  OpenPage page;
  ASSERT_TRUE(open(page, tool.page)) << page.browser.error;

  const Lines lines = strings(run(page, kTreeLines));
  EXPECT_EQ(sorted(lines), sorted(treeLinesOf(tool.report)));
  for (const char* expected : {"[MISSING] <script>alert(1)</script>.dll", "[MISSING] </script><img src=x onerror=alert(2)>.dll",
                               "[MISSING] x\"><svg onload=alert(3)>.dll", "[MISSING] tab?here&amp;.dll",
                               "[MISSING] <iframe src=x>.dll"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  // The page's elements are its own: one script, nothing that loads.
  EXPECT_EQ(run(page, "document.scripts.length"), 1);
  EXPECT_EQ(run(page, "document.querySelectorAll('img, svg, iframe, object, embed, link, base').length"), 0);
  EXPECT_NE(run(page, "document.title").get<std::string>().find("app.exe"), std::string::npos);
  filterFor(page, "<script>");
  EXPECT_EQ(labelsAndNames(strings(run(page, kVisibleLines))),
            (Lines{labelAndName(lines[0]), "[MISSING] <script>alert(1)</script>.dll"}));
  expectQuiet(page);
}

// Without scripts the page is the whole tree, folded open, and the summary.
TEST(HtmlPage, ReadableWithScriptsOff) {
  PageRun tool = runWithPage(sampleDir(), "sample.exe");
  OpenPage page;
  ASSERT_TRUE(startBrowser(page.browser)) << page.browser.error;
  ASSERT_FALSE(command(page.browser, "Emulation.setScriptExecutionDisabled", {{"value", true}}).is_null())
      << page.browser.error;
  ASSERT_TRUE(openPage(page.browser, tool.page)) << page.browser.error;
  page.path = tool.page;
  // Evaluated by the protocol, not by the page: its own script stays off.
  EXPECT_EQ(sorted(strings(run(page, kVisibleLines))), sorted(treeLinesOf(tool.report)));
  EXPECT_EQ(run(page, "document.getElementById('bar').checkVisibility()"), false);
  EXPECT_EQ(run(page, "document.documentElement.className"), "");
  EXPECT_TRUE(requestedUrls(page.browser).size() == 1) << Json(requestedUrls(page.browser)).dump();
  EXPECT_EQ(netLogPageRequests(page.browser), Lines{});
}

TEST(HtmlPage, WrittenByTheSameRulesAsTheJsonDocument) {
  const std::string dir = makeProgramDir();
  writeTarget(dir, {"tvk_gone.dll"});
  const std::string out = makeTempDir();
  writeFile(out + "/page.html", "an older page");

  // In place of an older page, nothing left beside it; with --stdout too.
  ToolResult printed = runTool({"--stdout", "--html", toolPath(out + "/page.html"), toolPath(dir + "/app.exe")}, dir);
  EXPECT_EQ(printed.status, 1);
  EXPECT_NE(printed.stdoutText.find("[MISSING] tvk_gone.dll"), std::string::npos);
  const std::string html = readFile(out + "/page.html");
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n")) << html.substr(0, 40);
  EXPECT_NE(html.find("<em class=e>[MISSING]</em> <b>tvk_gone.dll</b>"), std::string::npos);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, Lines{"page.html"});

  // A target that is not there: a page that says so, and status 4.
  EXPECT_EQ(runTool({"--html", toolPath(out + "/page.html"), toolPath(dir + "/none.exe"), toolPath(out + "/x.log")}, dir).status, 4);
  EXPECT_NE(readFile(out + "/page.html").find("not checked: the target is not an existing file"), std::string::npos);

  // "-" is not a file; the page and the JSON document cannot share one.
  EXPECT_EQ(runTool({"--html", "-", toolPath(dir + "/app.exe"), toolPath(out + "/x.log")}, dir).status, 2);
  EXPECT_EQ(runTool({"--json", "same", "--html", "same", toolPath(dir + "/app.exe"), toolPath(out + "/x.log")}, dir).status, 2);
  EXPECT_FALSE(fs::exists(out + "/same"));
}

}  // namespace
