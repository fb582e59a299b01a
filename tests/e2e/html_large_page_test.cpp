// The HTML page of large runs in headless chromium: folding the whole tree
// at once, and the summary's links bringing their line into view, where the
// tree's lists are drawn only when scrolled to.
#include <gtest/gtest.h>

#include "tests/e2e/html_page_support.h"
#include "tests/e2e/tool_runner.h"

namespace {

using namespace html_page;

// The main thread's time from a click on the button to the next frame, in ms.
double clickTime(OpenPage& page, const std::string& button) {
  return run(page, "(async () => { const t0 = performance.now(); document.getElementById('" + button +
                       "').click(); await new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));"
                       " return performance.now() - t0; })()")
      .get<double>();
}

// One click folds or unfolds every line of a 10,000-module tree at once,
// each timed and printed: well under 200 ms, bounded generously here for a
// loaded machine; a loop that grows with the square of the tree takes
// minutes.
TEST(HtmlLargePage, FoldingTheWholeTreeIsOneQuickStep) {
  const PageRun& tool = largePage(10000, false);
  ASSERT_EQ(tool.status, 0);
  OpenPage page;
  ASSERT_TRUE(open(page, tool.page)) << page.browser.error;
  const size_t foldable = run(page, "document.querySelectorAll('#tree .k').length").get<size_t>();
  ASSERT_GT(foldable, 5000u);
  for (int round = 0; round < 2; ++round) {
    const double collapse = clickTime(page, "col");
    EXPECT_EQ(run(page, "document.querySelectorAll('#tree [aria-expanded=false]').length"), foldable);
    EXPECT_EQ(run(page, "document.querySelectorAll('#tree > li > ul > li').length > 0 &&"
                        " [...document.querySelectorAll('#tree > li > ul > li > .l')].every(e => !e.checkVisibility())"),
              true);
    const double expand = clickTime(page, "ex");
    EXPECT_EQ(run(page, "document.querySelectorAll('#tree [aria-expanded=false]').length"), 0);
    std::printf("[ fold ms  ] %zu foldable lines: collapse all %.0f, expand all %.0f\n", foldable, collapse, expand);
    EXPECT_LT(collapse, 2000);
    EXPECT_LT(expand, 2000);
  }
  expectQuiet(page);
}

// Where a summary link's line is after a click and the frames that follow,
// the tree unfolded or folded first and the page at its top.
Json afterClick(OpenPage& page, const std::string& href, bool folded) {
  return run(page, "(async () => { const frame = () => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)));"
                   " document.getElementById('" + std::string(folded ? "col" : "ex") + "').click();"
                   " scrollTo(0, 0); await frame();"
                   " document.querySelector('#summary a[href=\"" + href + "\"]').click();"
                   " for (let i = 0; i < 30; ++i) await frame();"
                   " const l = document.getElementById('" + href.substr(1) + "').getBoundingClientRect();"
                   " return {visible: document.getElementById('" + href.substr(1) + "').checkVisibility(),"
                   " below: l.top >= document.getElementById('bar').getBoundingClientRect().bottom,"
                   " above: l.bottom <= innerHeight, top: l.top}; })()");
}

// A click on a problem in the summary shows its line below the controls
// bar, on a small page and on a 1,000-module one whose lists far down are
// drawn only when scrolled to.
TEST(HtmlLargePage, SummaryLinksShowTheirLine) {
  for (const PageRun& tool : {runWithPage(sampleDir(), "sample.exe"), largePage(1000, true)}) {
    ASSERT_EQ(tool.status, 1);
    OpenPage page;
    ASSERT_TRUE(open(page, tool.page)) << page.browser.error;
    const Lines links = strings(run(page, "[...document.querySelectorAll('#summary a[href^=\"#p\"]')].map(a => a.getAttribute('href'))"));
    ASSERT_FALSE(links.empty());
    for (size_t i : {size_t{0}, links.size() / 3, links.size() * 2 / 3, links.size() - 1}) {
      for (bool folded : {false, true}) {
        const Json where = afterClick(page, links[i], folded);
        EXPECT_EQ(where.value("visible", false) && where.value("below", false) && where.value("above", false), true)
            << tool.page << " " << links[i] << (folded ? " folded: " : ": ") << where.dump();
      }
    }
    expectQuiet(page);
  }
}

}  // namespace
