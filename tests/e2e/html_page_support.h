// What the HTML page's browser tests share: runs of the tool that write a
// page, the page opened in headless chromium, and the report's lines to
// hold its tree against.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/browser.h"

namespace html_page {

using Json = nlohmann::json;
using Lines = std::vector<std::string>;

struct PageRun {
  int status = -1;
  std::string report;  // timestamps masked
  std::string page;    // its path
};

// Runs the tool on dir/target with `options` and --html; the page and the
// log go to a folder of their own.
PageRun runWithPage(const std::string& dir, const std::string& target, std::vector<std::string> options = {});

// The report's lines the tree shows: each import, missing function and map
// error, and the target's module line.
Lines treeLinesOf(const std::string& report);

Lines sorted(Lines lines);

// A line's label and first word: "[FOUND] tvk_a.dll", "[ERR] cannot".
std::string labelAndName(const std::string& line);
Lines labelsAndNames(const Lines& lines);

// A JSON array's items as text.
Lines strings(const Json& value);

struct OpenPage {
  Browser browser;
  std::string path;
};

// Starts the browser and opens the page; a test cannot go on without both.
bool open(OpenPage& page, const std::string& path);

// The value of `script` in the page; a failure fails the test.
Json run(OpenPage& page, const std::string& script);

// Scripts giving the text of every line of the tree, and of those shown.
extern const char kTreeLines[];
extern const char kVisibleLines[];

// Types into the filter box and waits for the page to apply it.
void filterFor(OpenPage& page, const std::string& text);

// The page asked for nothing but itself, opened no dialog, and the browser
// reported no blocked load, console message or error. Closes the browser.
void expectQuiet(OpenPage& page);

// The page of a synthetic folder of `modules` modules each importing two
// others (bench/pe_folders.h), every tenth one deleted when `holes`: made
// once per test program. Under Wine, a folder of more than 2,500 modules
// takes the Windows build longer than a run may last on a busy machine: the
// Linux build, from the same page code, writes that page.
const PageRun& largePage(int modules, bool holes);

// The sample folder of the fixtures.
std::string sampleDir();

}  // namespace html_page
