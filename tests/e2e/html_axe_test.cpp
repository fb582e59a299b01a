// The HTML page checked by axe-core, an accessibility engine (fetched at a
// pinned version by scripts/fetch-axe.sh), in headless chromium, in the
// light and the dark colour scheme: no violation of any of its rules.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/html_page_support.h"
#include "tests/e2e/program_folder.h"
#include "tests/e2e/tool_runner.h"
#include "tests/support/pe_builder.h"

namespace {

using namespace html_page;

// Each rule axe-core finds broken, with the first places it breaks. `rules`:
// axe.run's options beyond the result type.
Lines axeViolations(OpenPage& page, const std::string& rules = "") {
  static const std::string engine = readFile(TAVRENIK_AXE_JS);
  EXPECT_FALSE(engine.empty()) << TAVRENIK_AXE_JS << " is missing: scripts/fetch-axe.sh fetches it";
  if (engine.empty()) return {"no engine"};
  if (run(page, "typeof axe").get<std::string>() != "object") run(page, engine + "\n;0");
  const Json found = evaluate(page.browser,
                              "axe.run(document, {resultTypes: ['violations']" + rules +
                                  "}).then(r => r.violations.map(v => v.id + ': ' +"
                                  " v.nodes.slice(0, 3).map(n => n.target.join(' ')).join(' | ')))",
                              std::chrono::seconds(600));
  if (!found.is_array()) return {"axe did not run: " + page.browser.error};
  return strings(found);
}

void expectNoViolation(const PageRun& tool, const std::string& rules = "") {
  OpenPage page;
  ASSERT_TRUE(open(page, tool.page)) << page.browser.error;
  for (const char* scheme : {"light", "dark"}) {
    command(page.browser, "Emulation.setEmulatedMedia",
            {{"features", Json::array({{{"name", "prefers-color-scheme"}, {"value", scheme}}})}});
    EXPECT_EQ(axeViolations(page, rules), Lines{}) << tool.page << " in the " << scheme << " scheme";
  }
}

// The engine sees what it looks for: the filter box without its label is
// caught.
TEST(HtmlAxe, TheEngineSeesAnUnlabelledControl) {
  OpenPage page;
  ASSERT_TRUE(open(page, runWithPage(sampleDir(), "sample.exe").page)) << page.browser.error;
  run(page, "const q = document.getElementById('q'); q.parentElement.replaceWith(q); q.removeAttribute('placeholder')");
  const Lines found = axeViolations(page);
  ASSERT_EQ(found.size(), 1u) << Json(found).dump();
  EXPECT_TRUE(found[0].starts_with("label: ")) << found[0];
}

TEST(HtmlAxe, SamplePage) { expectNoViolation(runWithPage(sampleDir(), "sample.exe")); }

// Every kind of line and problem: missing, delay-loaded and missing, of
// another machine, not an image, a missing function, a contract passed over.
TEST(HtmlAxe, EveryKindOfProblem) {
  const std::string dir = makeProgramDir();
  pe_builder::ModulePlan app;
  app.dll = false;
  app.imports = {{"tvk_lib.dll", {pe_builder::byName("Alpha"), pe_builder::byName("Gone")}, false},
                 {"tvk_gone.dll", {pe_builder::byName("F")}, false},
                 {"tvk_x86.dll", {pe_builder::byName("F")}, false},
                 {"tvk_bad.dll", {pe_builder::byName("F")}, false},
                 {"api-ms-win-core-tvk-l1-1-0.dll", {pe_builder::byName("F")}, false},
                 {"tvk_late.dll", {pe_builder::byName("F")}, true}};
  pe_builder::ModulePlan lib;
  lib.exports = {{1, "Alpha", ""}};
  ASSERT_TRUE(pe_builder::writeFile(dir + "/app.exe", pe_builder::buildPe(pe_builder::moduleImage(app))));
  ASSERT_TRUE(pe_builder::writeFile(dir + "/tvk_lib.dll", pe_builder::buildPe(pe_builder::moduleImage(lib))));
  writeImage(dir + "/tvk_x86.dll", {}, {}, kX86);
  writeFile(dir + "/tvk_bad.dll", "not an image");
  const PageRun tool = runWithPage(dir, "app.exe", {"--exports"});
  ASSERT_EQ(tool.status, 1);
  for (const char* line : {"[MISSING] tvk_gone.dll", "[MISSING] tvk_late.dll", "[ARCH-MISMATCH vs EXE]",
                           "[ERR] cannot map: ", "[MISSING-EXPORT] Gone", "[SKIP] api-ms-win-core-tvk-l1-1-0.dll"})
    EXPECT_NE(tool.report.find(line), std::string::npos) << line;
  expectNoViolation(tool);
}

// Every rule but colour contrast, which takes minutes over 7,500 lines: a
// line's colours come from its kind, each of them on the pages above.
TEST(HtmlAxe, PageOf2500Modules) {
  const PageRun& tool = largePage(2500, true);
  ASSERT_EQ(tool.status, 1);
  expectNoViolation(tool, ", rules: {'color-contrast': {enabled: false}}");
}

}  // namespace
