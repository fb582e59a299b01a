// The HTML page used without a mouse, copied from and read at any width, in
// headless chromium: the tree from the keyboard, a found line's path on the
// clipboard, error codes in words, and no sideways scroll.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "tests/e2e/html_page_support.h"
#include "tests/e2e/program_folder.h"
#include "tests/e2e/tool_runner.h"

namespace {

using namespace html_page;

// A key pressed and let go, as the keyboard sends it.
void press(OpenPage& page, const std::string& key) {
  static const std::map<std::string, int> codes = {{"ArrowLeft", 37}, {"ArrowUp", 38}, {"ArrowRight", 39},
                                                   {"ArrowDown", 40}, {"Home", 36},    {"End", 35},
                                                   {"Enter", 13}};
  for (const char* type : {"rawKeyDown", "keyUp"}) {
    command(page.browser, "Input.dispatchKeyEvent",
            {{"type", type}, {"key", key}, {"code", key}, {"windowsVirtualKeyCode", codes.at(key)}});
  }
}

// A click of the mouse on the middle of the element `selector` names, once
// the element stands still: a page still being drawn (lists drawn when
// first seen, on a busy machine) may yet move it.
void clickOn(OpenPage& page, const std::string& selector) {
  const std::string where = "(() => { const r = document.querySelector(" + Json(selector).dump() +
                            ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2, r.width]; })()";
  Json at = run(page, where);
  ASSERT_TRUE(at.is_array()) << selector;
  for (int tries = 0; tries < 40; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Json again = run(page, where);
    if (again == at && at[2].get<double>() > 0) break;
    at = again;
  }
  for (const char* type : {"mousePressed", "mouseReleased"}) {
    command(page.browser, "Input.dispatchMouseEvent",
            {{"type", type}, {"x", at[0]}, {"y", at[1]}, {"button", "left"}, {"clickCount", 1}});
  }
}

// What a click on `selector` selects; clicked again while it selects
// nothing, as a person would when the page was not yet ready for the mouse.
std::string selectionAfterClick(OpenPage& page, const std::string& selector) {
  Json selected;
  for (int tries = 0; tries < 5; ++tries) {
    clickOn(page, selector);
    selected = run(page, "getSelection().toString()");
    if (selected.is_string() && !selected.get<std::string>().empty()) break;
  }
  return selected.is_string() ? selected.get<std::string>() : std::string();
}

const char kFocused[] =
    "(() => { const e = document.activeElement; return e.getAttribute('role') === 'treeitem' ?"
    " e.firstElementChild.textContent : e.tagName; })()";

// The tree is one tab stop, walked and folded with the arrow keys, Home and
// End, as the ARIA tree pattern has it.
TEST(HtmlAccess, TheKeyboardWalksAndFoldsTheTree) {
  PageRun tool = runWithPage(sampleDir(), "sample.exe");
  OpenPage page;
  ASSERT_TRUE(open(page, tool.page)) << page.browser.error;
  EXPECT_EQ(run(page, "document.getElementById('tree').getAttribute('role')"), "tree");
  EXPECT_EQ(run(page, "document.querySelectorAll('#tree li:not([role=treeitem]), #tree ul:not([role=group])').length"), 0);
  EXPECT_EQ(run(page, "document.querySelectorAll('#tree [tabindex]').length"), 1);
  const Lines lines = strings(run(page, kVisibleLines));
  ASSERT_GT(lines.size(), 5u);
  run(page, "document.querySelector('#tree [tabindex=\"0\"]').focus()");
  EXPECT_EQ(run(page, kFocused), lines[0]);
  press(page, "ArrowDown");
  press(page, "ArrowDown");
  EXPECT_EQ(run(page, kFocused), lines[2]);
  press(page, "ArrowUp");
  EXPECT_EQ(run(page, kFocused), lines[1]);
  EXPECT_EQ(run(page, "document.querySelectorAll('#tree [tabindex]').length"), 1);
  press(page, "End");
  EXPECT_EQ(run(page, kFocused), lines.back());
  press(page, "Home");
  EXPECT_EQ(run(page, kFocused), lines[0]);

  // Left folds an open line, or goes up from a line without lines under it;
  // Right unfolds, then goes to the first line under it.
  press(page, "ArrowLeft");
  EXPECT_EQ(run(page, "document.activeElement.getAttribute('aria-expanded')"), "false");
  EXPECT_EQ(strings(run(page, kVisibleLines)), Lines{lines[0]});
  press(page, "ArrowDown");
  EXPECT_EQ(run(page, kFocused), lines[0]);
  press(page, "ArrowRight");
  EXPECT_EQ(strings(run(page, kVisibleLines)), lines);
  press(page, "ArrowRight");
  EXPECT_EQ(run(page, kFocused), lines[1]);
  press(page, "ArrowLeft");
  EXPECT_EQ(run(page, kFocused), lines[0]);

  // A line with lines under it, folded with Enter: Down then passes them by.
  size_t core = 0;
  while (core < lines.size() && !lines[core].starts_with("[FOUND] SampleCore.DLL")) ++core;
  ASSERT_LT(core, lines.size());
  for (size_t i = 0; i < core; ++i) press(page, "ArrowDown");
  EXPECT_EQ(run(page, kFocused), lines[core]);
  press(page, "Enter");
  EXPECT_EQ(run(page, "document.activeElement.getAttribute('aria-expanded')"), "false");
  const Lines folded = strings(run(page, kVisibleLines));
  ASSERT_LT(folded.size(), lines.size());
  press(page, "ArrowDown");
  EXPECT_EQ(run(page, kFocused), folded[core + 1]);
  // Focus shows.
  EXPECT_NE(run(page, "getComputedStyle(document.activeElement.firstElementChild).outlineStyle"), "none");
  expectQuiet(page);
}

// The copy button beside the line in focus puts its path, and nothing
// else, on the clipboard; with scripts off or on, a click selects the path
// alone.
TEST(HtmlAccess, APathIsCopiedAlone) {
  PageRun tool = runWithPage(sampleDir(), "sample.exe");
  OpenPage page;
  ASSERT_TRUE(open(page, tool.page)) << page.browser.error;
  const char* line = "#tree .f .pa";
  const std::string path = run(page, std::string("document.querySelector('") + line + "').textContent").get<std::string>();
  ASSERT_GT(path.size(), 10u) << path;
  EXPECT_EQ(selectionAfterClick(page, line), path);
  run(page, "getSelection().removeAllRanges()");
  clickOn(page, "#cp");
  EXPECT_EQ(run(page, "document.getElementById('cp').closest('li').querySelector('.pa').textContent"), path);
  // Pasted into a box of its own.
  run(page, "(() => { const t = document.createElement('textarea'); t.id = 'paste'; document.body.prepend(t); t.focus(); })()");
  command(page.browser, "Input.dispatchKeyEvent", {{"type", "rawKeyDown"}, {"key", "v"}, {"commands", {"paste"}}});
  EXPECT_EQ(run(page, "document.getElementById('paste').value"), path);
  expectQuiet(page);

  // With scripts off, a click selects the path alone all the same.
  OpenPage still;
  ASSERT_TRUE(startBrowser(still.browser)) << still.browser.error;
  ASSERT_FALSE(command(still.browser, "Emulation.setScriptExecutionDisabled", {{"value", true}}).is_null());
  ASSERT_TRUE(openPage(still.browser, tool.page)) << still.browser.error;
  EXPECT_EQ(selectionAfterClick(still, line), path);
}

// Every error code shown has its meaning beside it, and the summary says
// which module needed the one that failed.
TEST(HtmlAccess, ErrorCodesInWords) {
  PageRun tool = runWithPage(sampleDir(), "sample.exe");
  OpenPage page;
  ASSERT_TRUE(open(page, tool.page)) << page.browser.error;
  EXPECT_EQ(run(page, "[...document.querySelectorAll('#tree .x .l')].filter(e => e.textContent.includes('gle='))"
                      ".map(e => e.parentElement.textContent.replace(/^.* gle=/, 'gle='))"),
            Json({"gle=193 not a valid image for x64 Windows (193)"}));
  EXPECT_EQ(run(page, "document.querySelector('#g3 + ul li').textContent"),
            "needed by sampleplugin.dll: cannot map notanimage.dll: not a valid image for x64 Windows (193)");
  expectQuiet(page);
}

// At 1,000 pixels, long names and paths wrap within their lines: the page
// never scrolls sideways.
TEST(HtmlAccess, LongNamesWrapInsteadOfWideningThePage) {
  const std::string dir = makeProgramDir(std::string(200, 'd'));
  const std::string longName = std::string(300, 'n') + ".dll";
  writeTarget(dir, {longName, "tvk_" + std::string(240, 'x') + ".dll"});
  writeImage(dir + "/tvk_" + std::string(240, 'x') + ".dll", {});
  PageRun tool = runWithPage(dir, "app.exe");
  OpenPage page;
  ASSERT_TRUE(open(page, tool.page)) << page.browser.error;
  ASSERT_FALSE(command(page.browser, "Emulation.setDeviceMetricsOverride",
                       {{"width", 1000}, {"height", 800}, {"deviceScaleFactor", 1}, {"mobile", false}})
                   .is_null());
  EXPECT_EQ(run(page, "document.querySelectorAll('#tree .l').length"), 3);
  for (const char* media : {"screen", "print"}) {
    command(page.browser, "Emulation.setEmulatedMedia", {{"media", media}});
    EXPECT_EQ(run(page, "document.documentElement.scrollWidth <= innerWidth"), true) << media
        << run(page, "document.documentElement.scrollWidth").dump();
  }
  expectQuiet(page);
}

}  // namespace
