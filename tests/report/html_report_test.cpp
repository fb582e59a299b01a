#include "report/html_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/html_assets.h"
#include "report/json_report.h"

namespace {

ImportRecord found(const std::wstring& name, const std::wstring& path, std::optional<size_t> module = std::nullopt) {
  ImportRecord entry;
  entry.name = name;
  entry.kind = ImportKind::Found;
  entry.locatedPath = path;
  entry.machine = L"x64";
  entry.scannedModule = module;
  return entry;
}

ImportRecord missing(const std::wstring& name) {
  ImportRecord entry;
  entry.name = name;
  entry.kind = ImportKind::Missing;
  return entry;
}

RunRecord run(size_t modules) {
  RunRecord record;
  record.timestamp = L"2025-01-05 09:03:07.045";
  record.target = L"/home/ci/out/demo/m0.dll";
  record.exeDir = L"/home/ci/out/demo";
  record.exeMachine = L"x64";
  record.systemDir = L"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
  record.systemDirExists = true;
  for (size_t m = 0; m < modules; ++m) record.modules.push_back({L"/home/ci/out/demo/m" + std::to_wstring(m) + L".dll", {}, L"x64", {}});
  record.summary = SummaryRecord{0, 0, modules, std::nullopt};
  return record;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The deepest nesting of lists in the page.
size_t deepestList(const std::string& page) {
  size_t depth = 0, deepest = 0;
  for (size_t at = page.find("ul"); at != std::string::npos; at = page.find("ul", at + 1)) {
    if (at >= 1 && page[at - 1] == '<') deepest = std::max(deepest, ++depth);
    if (at >= 2 && page.compare(at - 2, 2, "</") == 0) --depth;
  }
  return deepest;
}

// A chain of modules each first reached from the one before: shown nested
// where it is shallow, each deeper run of 24 as a tree of its own, every
// module exactly once and every later mention a link to it.
TEST(HtmlReport, ModulesAreNestedUnderTheirFirstMentionAndNoDeeper) {
  RunRecord record = run(100);
  for (size_t m = 0; m + 1 < 100; ++m) {
    const std::wstring next = L"/home/ci/out/demo/m" + std::to_wstring(m + 1) + L".dll";
    record.modules[m].imports.push_back(found(L"m" + std::to_wstring(m + 1) + L".dll", next, m + 1));
    record.modules[m].imports.push_back(found(L"m0.dll", record.target, 0));  // back to the target: a link
  }
  record.modules[99].imports.push_back(missing(L"gone.dll"));
  const std::string page = runHtml(record, "1.0.0");
  for (size_t m = 0; m < 100; ++m) EXPECT_EQ(count(page, " id=m" + std::to_string(m) + ">"), 1u) << m;
  EXPECT_EQ(deepestList(page), 26u);  // the tree, the target's imports and 24 below them
  EXPECT_EQ(count(page, "href=\"#m0\""), 99u);
  EXPECT_EQ(count(page, "<li class=\"m k p\" id=m25>"), 1u);  // a tree of its own ...
  EXPECT_EQ(count(page, "href=\"#m25\""), 1u);               // ... its first mention a link to it
  // The one problem, deep down, is linked from the summary, and every line
  // on the way to it is marked to stay in "problems only".
  EXPECT_EQ(count(page, "<li>in <code>m99.dll</code>: <a href=#p1>gone.dll</a></li>"), 1u);
  EXPECT_EQ(count(page, "class=\"f p"), 99u);
}

TEST(HtmlReport, OutsideTextIsEscapedEverywhere) {
  const std::wstring hostile = L"<x a='1'>\"&\x01\x7F\x202E\x2066\u00E9";
  const std::string shown = "&lt;x a=&#39;1&#39;&gt;&quot;&amp;????\xC3\xA9";
  RunRecord record = run(2);
  record.target = L"/p/" + hostile + L".exe";
  record.exeDir = L"/p/" + hostile;
  record.systemDirOption = hostile;
  record.reportedOptions = L"--system-dir " + hostile;
  record.systemDir = L"/s/" + hostile;
  record.systemDirExists = false;
  record.timestamp = hostile;
  record.modules[0].path = record.target;
  ImportRecord lib = found(hostile + L".dll", L"/p/" + hostile + L".dll", 1);
  lib.version = hostile;
  lib.machine = hostile;
  lib.mismatch = true;
  MissingExportRecord function;
  function.name = hostile;
  function.forwardProblem = ForwardProblem::ModuleMissing;
  function.forwardedTo = hostile;
  function.forwardModule = hostile;
  lib.missingExports = {function};
  record.modules[0].imports = {lib, missing(hostile), found(L"</script>" + hostile, L"/q/" + hostile, 1)};
  record.modules[1].path = L"/p/" + hostile + L".dll";
  record.modules[1].mapError = 193;
  const std::string page = runHtml(record, "1.0.0");
  EXPECT_EQ(count(page, "<x"), 0u);
  EXPECT_EQ(count(page, "</script>"), 1u);  // the page's own
  EXPECT_EQ(count(page, "\x01"), 0u);
  EXPECT_GE(count(page, shown), 10u);

  // The fields of --api-sets and --profile runs too.
  record.apiSets = true;
  record.apiSetSchemaPath = L"/s/" + hostile;
  record.apiSetSchemaVersion = 6;
  record.profileOption = hostile;
  ImportRecord contract = missing(hostile);
  contract.viaApiSet = true;
  contract.apiSetHost = hostile;
  record.modules[0].imports.push_back(contract);
  const std::string more = runHtml(record, "1.0.0");
  EXPECT_EQ(count(more, "<x"), 0u);
  EXPECT_EQ(count(more, "\x01"), 0u);
  EXPECT_GE(count(more, "(api-set -&gt; " + shown + ")"), 1u);
  EXPECT_GE(count(more, "<code>" + shown + "</code>, captured from"), 1u);
}

// The page's size grows with the run as the JSON document's does, and stays
// within twice it once the fixed style and script no longer count.
TEST(HtmlReport, PageOfALargeRunIsAtMostTwiceTheJsonDocument) {
  for (bool problems : {false, true}) {
    RunRecord record = run(2000);
    for (size_t m = 0; m < 2000; ++m) {
      for (size_t k = 1; k <= 2; ++k) {
        const size_t next = (2 * m + k) % 2000;
        record.modules[m].imports.push_back(
            found(L"m" + std::to_wstring(next) + L".dll", L"/home/ci/out/demo/m" + std::to_wstring(next) + L".dll", next));
      }
      record.modules[m].imports.push_back(found(L"KERNEL32.dll", record.systemDir + L"/KERNEL32.dll"));
      if (problems) record.modules[m].imports.push_back(missing(L"gone" + std::to_wstring(m) + L".dll"));
    }
    const std::string page = runHtml(record, "1.0.0");
    const std::string json = runJson(record, "1.0.0");
    EXPECT_LE(page.size(), 2 * json.size()) << page.size() << " " << json.size();
  }
  // Nothing found: every line a problem, linked from the summary as well.
  RunRecord record = run(1);
  for (size_t i = 0; i < 20000; ++i) record.modules[0].imports.push_back(missing(L"g" + std::to_wstring(i) + L".dll"));
  const std::string page = runHtml(record, "1.0.0");
  const std::string json = runJson(record, "1.0.0");
  EXPECT_LE(page.size(), 2 * json.size()) << page.size() << " " << json.size();
}

TEST(HtmlReport, VerdictInWords) {
  RunRecord record = run(1);
  EXPECT_EQ(runVerdict(record), L"every dependency found");
  record.summary->missing = 2;
  record.summary->archMismatch = 1;
  record.modules.push_back({L"/x/broken.dll", 193, {}, {}});
  EXPECT_EQ(runVerdict(record), L"will not start: 2 modules missing, 1 of another machine type, 1 cannot be loaded");

  // What delay-load descriptors alone name is looked for at its first call:
  // the program starts when nothing else is missing.
  ImportRecord lateModule = missing(L"late.dll");
  lateModule.delayLoad = true;
  MissingExportRecord lateFunction;
  lateFunction.name = L"Late";
  lateFunction.delayLoad = true;
  MissingExportRecord function;
  function.name = L"Now";
  struct {
    std::vector<ImportRecord> missingModules;
    std::vector<MissingExportRecord> missingFunctions;
    std::wstring verdict;
  } cases[] = {
      {{}, {lateFunction}, L"starts, but fails when it first calls 1 missing delay-loaded function"},
      {{lateModule}, {}, L"starts, but fails when it first calls a function of 1 missing delay-loaded module"},
      {{lateModule, lateModule},
       {lateFunction},
       L"starts, but fails when it first calls a function of 2 missing delay-loaded modules or 1 missing "
       L"delay-loaded function"},
      {{}, {function}, L"will not start: 1 imported function missing"},
      {{lateModule, missing(L"gone.dll")},
       {lateFunction, function},
       L"will not start: 1 module missing, 1 imported function missing, 1 delay-loaded module missing, 1 "
       L"delay-loaded function missing"},
  };
  for (const auto& c : cases) {
    RunRecord delayed = run(1);
    ImportRecord lib = found(L"a.dll", L"/a.dll");
    lib.missingExports = c.missingFunctions;
    delayed.modules[0].imports = c.missingModules;
    delayed.modules[0].imports.push_back(lib);
    delayed.summary->missing = static_cast<int32_t>(c.missingModules.size());
    delayed.summary->missingExports = c.missingFunctions.size();
    EXPECT_EQ(runVerdict(delayed), c.verdict);
  }

  RunRecord notFound;
  notFound.target = L"/x/none.exe";
  EXPECT_EQ(runVerdict(notFound), L"not checked: the target is not an existing file");
}

}  // namespace

namespace {

// A run over a folder: its verdict first, the roots with problems and their
// problem lines, then the others folded away; outside text escaped.
TEST(FolderHtml, VerdictThenRootsWithProblemsThenTheRestFolded) {
  RunRecord record;
  record.folder = true;
  record.target = L"/dist";
  record.summary = SummaryRecord{1, 0, 3, std::nullopt};
  record.folderNotes = {L"folder cannot be listed, not checked: /dist/<locked>"};
  RootRecord good{L"/dist/app.exe", L"x64", true, false, L"", {}, {{L"/dist/app.exe", {}, L"x64", {}}}, {0, 0, 1, {}}};
  RootRecord bad{L"/dist/plugins/codec.dll", L"x64", true, true, L"/dist/app.exe", {L"/dist/plugins", L"/dist"},
                 {{L"/dist/plugins/codec.dll", {}, L"x64", {missing(L"gone&.dll")}}}, {1, 0, 1, {}}};
  RootRecord other{L"/dist/old32.dll", L"x86", false, true, L"", {}, {}, {}};
  record.roots = {good, bad, other};
  const std::string page = runHtml(record, "1.0.0");
  const size_t verdict = page.find("<p id=verdict class=\"v bad\">1 of 3 roots will not load</p>");
  const size_t problem = page.find("<h3><code>/dist/plugins/codec.dll</code></h3>");
  const size_t line = page.find("[MISSING]</em> <b>gone&amp;.dll</b>");
  const size_t folded = page.find("<details>\n<summary>2 other roots</summary>");
  ASSERT_NE(verdict, std::string::npos);
  ASSERT_NE(problem, std::string::npos);
  ASSERT_NE(line, std::string::npos);
  ASSERT_NE(folded, std::string::npos);
  EXPECT_LT(verdict, problem);
  EXPECT_LT(problem, line);
  EXPECT_LT(line, folded);
  EXPECT_NE(page.find("plugin of <code>/dist/app.exe</code>"), std::string::npos);
  EXPECT_NE(page.find("machine x86: not x64, listed and not checked"), std::string::npos);
  EXPECT_NE(page.find("/dist/&lt;locked&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

// A line of a page as a reader sees it: elements gone, references read.
std::string shownLine(const std::string& html) {
  std::string line;
  for (size_t at = 0; at < html.size(); ++at) {
    if (html[at] == '<') {
      at = html.find('>', at);
      continue;
    }
    line += html[at];
  }
  for (const auto& [reference, character] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    for (size_t at = line.find(reference); at != std::string::npos; at = line.find(reference, at + 1))
      line.replace(at, reference.size(), character);
  }
  return line;
}

// The folder page lists a root's problem lines in the report's own words,
// every part of the found line included.
TEST(FolderHtml, ProblemLinesSayWhatTheReportSays) {
  ImportRecord codec = found(L"codec.dll", L"/dist/codec.dll");
  codec.version = L"1.2.3.4";
  codec.machine = L"x86";
  codec.mismatch = true;
  codec.viaApiSet = true;
  codec.assembly = L"Contoso.Codecs 1.0.0.0";
  codec.unreadExportTable = pe::ReadStatus::ExportNameTable;
  MissingExportRecord forwarded;
  forwarded.name = L"Decode";
  forwarded.delayLoad = true;
  forwarded.forwardProblem = ForwardProblem::ModuleMissing;
  forwarded.forwardedTo = L"old.Decode";
  forwarded.forwardModule = L"old.dll";
  codec.missingExports.push_back(forwarded);
  ImportRecord contract = missing(L"api-ms-win-tvk-l1-1-0.dll");
  contract.viaApiSet = true;
  contract.apiSetHost = L"tvkbase.dll";
  RunRecord record;
  record.folder = true;
  record.target = L"/dist";
  record.summary = SummaryRecord{1, 1, 1, 1};
  record.roots = {RootRecord{L"/dist/app.exe", L"x64", true, false, L"", {},
                             {{L"/dist/app.exe", {}, L"x64", {codec, contract}}}, {1, 1, 1, 1}}};
  const std::string page = runHtml(record, "1.0.0");
  std::vector<std::string> lines;
  for (size_t at = page.find("<li class=l>"); at != std::string::npos; at = page.find("<li class=l>", at + 1))
    lines.push_back(shownLine(page.substr(at, page.find("</li>", at) - at)));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[FOUND] codec.dll -> /dist/codec.dll (ver 1.2.3.4) (Machine x86) (api-set) (assembly "
                       "Contoso.Codecs 1.0.0.0)  [ARCH-MISMATCH vs EXE]",
                       "[NOTE] export table of codec.dll cannot be read: export name table: not within the image's bytes",
                       "[MISSING-EXPORT] Decode (delay-load) (forwarded to old.Decode: old.dll missing) from codec.dll",
                       "[MISSING] api-ms-win-tvk-l1-1-0.dll (api-set -> tvkbase.dll)"}));
}

// Both pages reach their sink in pieces of about 64 KiB, never whole, and
// stop at the first piece the sink refuses.
TEST(HtmlReport, PagesAreHandedOverInPieces) {
  RunRecord single = run(1);
  for (size_t i = 0; i < 20000; ++i) single.modules[0].imports.push_back(missing(L"g" + std::to_wstring(i) + L".dll"));
  RunRecord folder;
  folder.folder = true;
  folder.target = L"/dist";
  folder.summary = SummaryRecord{20000, 0, 1, std::nullopt};
  folder.roots = {RootRecord{L"/dist/app.exe", L"x64", true, false, L"", {}, single.modules, {20000, 0, 1, {}}}};
  for (const RunRecord* record : {&single, &folder}) {
    std::vector<size_t> pieces;
    std::string whole;
    EXPECT_TRUE(writeRunHtml(*record, "1.0.0", [&](std::string_view piece) {
      pieces.push_back(piece.size());
      whole += piece;
      return true;
    }));
    EXPECT_EQ(whole, runHtml(*record, "1.0.0"));
    ASSERT_GT(pieces.size(), 4u);
    for (size_t size : pieces) EXPECT_LE(size, 2 * platform::kDocumentPieceSize);
    size_t calls = 0;
    EXPECT_FALSE(writeRunHtml(*record, "1.0.0", [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2u);
  }
}

// Every page carries them: a small run's page is mostly them.
TEST(HtmlReport, FixedStyleAndScriptStayUnder8KB) {
  EXPECT_LT(std::string(kPageStyle).size() + std::string(kPageScript).size(), 8000u);
}

}  // namespace
