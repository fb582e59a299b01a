#include "report/html_report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "report/error_words.h"
#include "report/html_assets.h"
#include "report/html_folder.h"
#include "report/html_text.h"
#include "report/report_lines.h"

namespace {

// A module is shown under the found line that first led to it, but no deeper
// than this: past it, a chain of modules would be nested beyond what a
// browser's parser keeps (Chromium flattens past 512 elements) and off the
// right edge of the page. A deeper module starts a tree of its own.
constexpr size_t kMaxNesting = 24;

// The last component of a path, either separator.
std::wstring_view fileName(std::wstring_view path) {
  const size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

bool importProblem(const ImportRecord& entry) {
  return entry.kind == ImportKind::Missing ||
         (entry.kind == ImportKind::Found && (entry.mismatch || entry.unreadable));
}

// The problem groups of the summary, in its order. What is named only by
// delay-load descriptors is a group of its own: the program starts without it.
enum Group : size_t {
  kMissing,
  kMissingDelayLoaded,
  kMismatch,
  kCannotLoad,
  kMissingFunction,
  kMissingFunctionDelayLoaded,
  kGroupCount
};

using Counts = std::array<uint64_t, kGroupCount>;

Counts countProblems(const RunRecord& run) {
  Counts counts{};
  for (const ModuleRecord& module : run.modules) {
    if (module.mapError) ++counts[kCannotLoad];
    for (const ImportRecord& entry : module.imports) {
      // A scanned module that cannot be loaded has its map error counted.
      if (entry.unreadable && !entry.scannedModule) ++counts[kCannotLoad];
      if (entry.kind == ImportKind::Missing && entry.delayLoad) ++counts[kMissingDelayLoaded];
      for (const MissingExportRecord& function : entry.missingExports)
        if (function.delayLoad) ++counts[kMissingFunctionDelayLoaded];
    }
  }
  // The totals are the summary line's.
  auto rest = [](uint64_t total, uint64_t part) { return total > part ? total - part : 0; };
  if (run.summary) {
    counts[kMissing] = rest(static_cast<uint64_t>(run.summary->missing), counts[kMissingDelayLoaded]);
    counts[kMismatch] = static_cast<uint64_t>(run.summary->archMismatch);
    counts[kMissingFunction] = rest(run.summary->missingExports.value_or(0), counts[kMissingFunctionDelayLoaded]);
  }
  return counts;
}

std::wstring counted(uint64_t count, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

// The page's shape, worked out before any of it is written: where each
// module is shown and which lines lead to a problem.
struct Layout {
  // The line that first led to each module: its importer and place there.
  std::vector<std::optional<std::pair<size_t, size_t>>> firstMention;
  std::vector<bool> nested;      // shown under that line, not as a tree of its own
  std::vector<bool> hasProblem;  // the module, or one it first led to, has a problem
};

Layout layOut(const RunRecord& run) {
  const size_t count = run.modules.size();
  Layout layout;
  layout.firstMention.resize(count);
  layout.nested.assign(count, false);
  layout.hasProblem.assign(count, false);
  for (size_t m = 0; m < count; ++m) {
    const std::vector<ImportRecord>& imports = run.modules[m].imports;
    for (size_t i = 0; i < imports.size(); ++i) {
      const std::optional<size_t> target = imports[i].scannedModule;
      // A module is scanned after the line that led to it: the tree goes forward.
      if (target && *target > m && *target < count && !layout.firstMention[*target])
        layout.firstMention[*target] = std::make_pair(m, i);
    }
  }
  std::vector<size_t> depth(count, 0);
  for (size_t m = 1; m < count; ++m) {
    if (!layout.firstMention[m]) continue;
    const size_t below = depth[layout.firstMention[m]->first] + 1;
    layout.nested[m] = below <= kMaxNesting;
    depth[m] = layout.nested[m] ? below : 0;
  }
  for (size_t m = count; m-- > 0;) {
    const ModuleRecord& module = run.modules[m];
    bool problem = module.mapError.has_value() || layout.hasProblem[m];
    for (const ImportRecord& entry : module.imports) problem = problem || importProblem(entry) || !entry.missingExports.empty();
    layout.hasProblem[m] = problem;
    if (problem && layout.firstMention[m]) layout.hasProblem[layout.firstMention[m]->first] = true;
  }
  return layout;
}

struct Page {
  const RunRecord& run;
  const Layout& layout;
  platform::DocumentPieces& tree;
  // Off on the walk that writes the tree: the summary was written from the
  // first walk's lists.
  bool listing = true;
  // The list items of each problem group: the links to a run of problems
  // of one place ("in app.exe") share an item, which keeps the summary
  // smaller than the tree however many problems there are.
  std::array<std::string, kGroupCount> groups;
  std::array<std::string, kGroupCount> openPlace;  // of the group's last item
  size_t problems = 0;

  // The id of a new problem line, linked from `group` as `summary`.
  std::string problem(Group group, const std::string& summary, const std::string& place) {
    std::string id = "p" + htmlDecimal(++problems);
    if (!listing) return id;
    std::string& list = groups[group];
    if (!list.empty() && openPlace[group] == place) {
      list += ", ";
    } else {
      if (!list.empty()) list += "</li>\n";
      list += "<li>" + (place.empty() ? std::string() : place + ": ");
      openPlace[group] = place;
    }
    list += "<a href=#" + id + ">" + summary + "</a>";
    return id;
  }
};

std::string moduleId(size_t module) { return "m" + htmlDecimal(module); }

std::string inModule(const ModuleRecord& module) { return "in <code>" + htmlText(fileName(module.path)) + "</code>"; }

std::string foundLine(const ImportRecord& entry) {
  return lineHtml(foundLineParts(entry.name, entry.locatedPath, entry.version, entry.machine, entry.mismatch,
                                 entry.viaApiSet, entry.assembly));
}

void writeModuleBody(Page& page, size_t module);

// A module that could not be mapped: the report's line, then what its
// error code means; in the summary, under the module that needed it.
void writeMapError(Page& page, size_t module, const std::string& liId) {
  const ModuleRecord& record = page.run.modules[module];
  const auto& mention = page.layout.firstMention[module];
  const std::string words = errorInWords(*record.mapError);
  const std::string id = page.problem(kCannotLoad, "cannot map " + htmlText(fileName(record.path)) + ": " + words,
                                      mention ? "needed by <code>" + htmlText(fileName(page.run.modules[mention->first].path)) + "</code>" : std::string());
  page.tree += "<li class=\"x p\"" + liId + "><span class=l id=" + id + ">" +
               lineHtml(mapErrorLineParts(record.path, *record.mapError)) +
               "</span> <span class=w>" + words + "</span></li>\n";
  platform::passPiece(page.tree);
}

void writeImport(Page& page, size_t module, size_t index) {
  const ModuleRecord& importer = page.run.modules[module];
  const ImportRecord& entry = importer.imports[index];
  platform::DocumentPieces& out = page.tree;
  if (entry.kind == ImportKind::Skip) {
    out += "<li class=s><span class=l>" + lineHtml(skipLineParts(entry.name)) + "</span></li>\n";
    return;
  }
  if (entry.kind == ImportKind::Missing) {
    // A contract whose host is missing, or that has none, says so as the report does.
    const LineParts line =
        missingLineParts(entry.name, entry.viaApiSet ? std::optional(entry.apiSetHost) : std::nullopt);
    // Linked from the summary by what follows the label: the name and its tag.
    const std::string summary = lineHtml(LineParts(line.begin() + 2, line.end()), false);
    const std::string id = page.problem(entry.delayLoad ? kMissingDelayLoaded : kMissing, summary, inModule(importer));
    out += "<li class=\"x p\"><span class=l id=" + id + ">" + lineHtml(line) + "</span>" +
           (entry.delayLoad ? " <em>delay-loaded</em>" : "") + "</li>\n";
    platform::passPiece(out);
    return;
  }

  std::string lineId;
  if (entry.mismatch) {
    lineId = page.problem(kMismatch, htmlText(entry.name) + " (Machine " + htmlText(entry.machine) + ")", inModule(importer));
  } else if (entry.unreadable && !entry.scannedModule) {
    lineId = page.problem(kCannotLoad, htmlText(entry.name) + " (Machine " + htmlText(entry.machine) + ")", inModule(importer));
  }
  // The module this line leads to, if any.
  const size_t leadsTo = entry.scannedModule.value_or(page.run.modules.size());
  const bool leads = leadsTo < page.run.modules.size();
  const bool firstMention = leads && page.layout.firstMention[leadsTo] == std::make_pair(module, index);
  const bool nests = firstMention && page.layout.nested[leadsTo];
  const bool problem = importProblem(entry) || !entry.missingExports.empty() ||
                       (firstMention && page.layout.hasProblem[leadsTo]);

  // --loader: the step that found it, on hovering (a fixed word of ours).
  const std::string rule = entry.rule.empty() ? std::string() : " title=\"rule: " + entry.rule + "\"";
  std::string line =
      "<span class=l" + (lineId.empty() ? std::string() : " id=" + lineId) + rule + ">" + foundLine(entry) + "</span>";
  if (entry.unreadable) line += std::string(" ") + kCannotBeLoadedHtml;
  if (entry.unreadExportTable)
    line += " <em class=e>" + lineHtml(exportTableNoteLineParts(entry.name, *entry.unreadExportTable), false) + "</em>";
  if (leads && !nests) line += " <a class=go href=\"#" + moduleId(leadsTo) + "\">its imports</a>";

  // A module that imports nothing has no lines under it, only its anchor.
  const ModuleRecord* nested = nests ? &page.run.modules[leadsTo] : nullptr;
  const bool children = (nested && (nested->mapError || !nested->imports.empty())) || !entry.missingExports.empty();
  out += std::string("<li class=\"f") + (importProblem(entry) ? " x" : "") + (problem ? " p" : "") + (children ? " k\"" : "\"");
  if (nests) out += " id=" + moduleId(leadsTo);
  out += ">" + line;
  if (!children) {
    out += "</li>\n";
    platform::passPiece(out);
    return;
  }
  out += "<ul>\n";
  for (const MissingExportRecord& function : entry.missingExports) {
    const std::string summary = function.ordinal ? "ordinal " + htmlDecimal(*function.ordinal) : htmlText(function.name);
    const std::string id = page.problem(function.delayLoad ? kMissingFunctionDelayLoaded : kMissingFunction, summary,
                                        "from <code>" + htmlText(entry.name) + "</code> " + inModule(importer));
    out += "<li class=\"x p\"><span class=l id=" + id + ">" + lineHtml(missingExportLineParts(function)) +
           "</span></li>\n";
  }
  if (nested) writeModuleBody(page, leadsTo);
  out += "</ul></li>\n";
  platform::passPiece(out);
}

// What a module holds: its map error, or its imports in the report's order.
void writeModuleBody(Page& page, size_t module) {
  const ModuleRecord& record = page.run.modules[module];
  if (record.mapError) return writeMapError(page, module, "");
  for (size_t i = 0; i < record.imports.size(); ++i) writeImport(page, module, i);
}

// A module shown as a tree of its own: the target, or one nested too deep.
void writeRootModule(Page& page, size_t module) {
  const ModuleRecord& record = page.run.modules[module];
  const std::string id = " id=" + moduleId(module);
  if (record.mapError) return writeMapError(page, module, id);
  page.tree += std::string("<li class=\"m k") + (page.layout.hasProblem[module] ? " p\"" : "\"") + id +
               "><span class=l>" + lineHtml(moduleLineParts(record.path, record.machine)) + "</span><ul>\n";
  writeModuleBody(page, module);
  page.tree += "</ul></li>\n";
}

bool noProblems(const Counts& counts) {
  for (uint64_t count : counts)
    if (count > 0) return false;
  return true;
}

// Each group's count in words, as the summary lists them.
std::wstring groupName(const Counts& counts, size_t group) {
  static const std::array<std::pair<const wchar_t*, const wchar_t*>, kGroupCount> names = {{
      {L"module missing", L"modules missing"},
      {L"delay-loaded module missing", L"delay-loaded modules missing"},
      {L"module of another machine type", L"modules of another machine type"},
      {L"module that cannot be loaded", L"modules that cannot be loaded"},
      {L"imported function missing", L"imported functions missing"},
      {L"delay-loaded function missing", L"delay-loaded functions missing"},
  }};
  return counted(counts[group], names[group].first, names[group].second);
}

std::wstring verdictOf(const RunRecord& run, const Counts& counts) {
  if (!run.exeDir || !run.summary) return L"not checked: the target is not an existing file";
  std::wstring parts;
  auto add = [&parts](const std::wstring& part) { parts += (parts.empty() ? L"" : L", ") + part; };
  if (counts[kMissing] > 0) add(groupName(counts, kMissing));
  if (counts[kMismatch] > 0) add(counted(counts[kMismatch], L"of another machine type", L"of another machine type"));
  if (counts[kCannotLoad] > 0) add(counted(counts[kCannotLoad], L"cannot be loaded", L"cannot be loaded"));
  if (counts[kMissingFunction] > 0) add(groupName(counts, kMissingFunction));
  // Delay-loaded modules and functions are looked for at their first call.
  if (parts.empty() && !noProblems(counts)) {
    std::wstring late;
    if (counts[kMissingDelayLoaded] > 0)
      late = L"a function of " + counted(counts[kMissingDelayLoaded], L"missing delay-loaded module",
                                         L"missing delay-loaded modules");
    if (counts[kMissingFunctionDelayLoaded] > 0)
      late += (late.empty() ? L"" : L" or ") + counted(counts[kMissingFunctionDelayLoaded],
                                                      L"missing delay-loaded function",
                                                      L"missing delay-loaded functions");
    return L"starts, but fails when it first calls " + late;
  }
  for (Group late : {kMissingDelayLoaded, kMissingFunctionDelayLoaded})
    if (counts[late] > 0) add(groupName(counts, late));
  return parts.empty() ? L"every dependency found" : L"will not start: " + parts;
}

// A long text of the page (a summary group can link to every line of the
// tree), handed over in pieces each ending after a tag: never inside a
// character.
void appendInPieces(platform::DocumentPieces& out, std::string_view text) {
  while (!text.empty()) {
    const size_t tagEnd = text.find('>', std::min(text.size() - 1, platform::kDocumentPieceSize));
    const size_t end = tagEnd == std::string_view::npos ? text.size() : tagEnd + 1;
    out += text.substr(0, end);
    platform::passPiece(out);
    text.remove_prefix(end);
  }
}

// Every module: each as a tree of its own, or under the line that first led to it.
void writeTree(Page& page) {
  if (page.run.modules.empty()) return;
  writeRootModule(page, 0);
  for (size_t m = 1; m < page.run.modules.size(); ++m)
    if (!page.layout.nested[m]) writeRootModule(page, m);
}

}  // namespace

std::wstring runVerdict(const RunRecord& run) { return verdictOf(run, countProblems(run)); }

std::string runHtml(const RunRecord& run, const std::string& toolVersion) {
  return platform::wholeDocument(
      [&](const platform::DocumentSink& sink) { return writeRunHtml(run, toolVersion, sink); });
}

bool writeRunHtml(const RunRecord& run, const std::string& toolVersion, const platform::DocumentSink& sink) {
  if (run.folder) return writeFolderHtml(run, toolVersion, sink);
  const Layout layout = layOut(run);
  // The summary comes first and links to the tree's problems: a first walk
  // of the tree, its text thrown away, lists them.
  const platform::DocumentSink discard = [](std::string_view) { return true; };
  platform::DocumentPieces scratch(discard);
  Page page{run, layout, scratch, true, {}, {}, 0};
  writeTree(page);

  const Counts counts = countProblems(run);
  const std::wstring verdict = verdictOf(run, counts);
  const bool good = run.summary && run.exeDir && noProblems(counts);
  const std::string targetName = htmlText(fileName(run.target));

  platform::DocumentPieces out(sink);
  out += "<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=utf-8>\n";
  out += std::string("<meta http-equiv=Content-Security-Policy content=\"default-src 'none'; script-src '") +
         kPageScriptHash + "'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n";
  out += "<meta name=viewport content=\"width=device-width\">\n";
  out += "<title>tavrenik: " + targetName + " \xE2\x80\x94 " + htmlText(verdict) + "</title>\n";
  out += std::string("<style>") + kPageStyle + "</style>\n</head>\n<body>\n";
  // What a printed page leaves out, when filtered: the script says it.
  out += "<p id=pn></p>\n";

  out += "<header>\n<h1>tavrenik report: <code>" + targetName + "</code></h1>\n";
  out += std::string("<p id=verdict role=status class=\"v ") + (good ? "ok" : "bad") + "\">" + htmlText(verdict) + "</p>\n";
  out += "<table class=h>\n";
  out += headerRow("Target", htmlCode(run.target));
  if (run.exeDir) out += headerRow("EXE directory", htmlCode(*run.exeDir));
  if (run.exeMachine) out += headerRow("EXE machine", htmlText(*run.exeMachine));
  out += optionsRow(run);
  const std::string systemDir = systemDirCell(run);
  if (run.profileOption) {
    // The system directory is then the folder the profile was captured from:
    // nothing of it is on this machine.
    out += headerRow("Profile", "<code>" + htmlText(*run.profileOption) + "</code>, captured from " + systemDir);
  } else {
    out += headerRow("System directory", systemDir);
  }
  if (run.apiSets) {
    out += headerRow("API-set schema", run.apiSetSchemaVersion
                                           ? "<code>" + htmlText(run.apiSetSchemaPath) + "</code> (version " +
                                                 htmlDecimal(*run.apiSetSchemaVersion) + ")"
                                           : "none <em class=e>contracts looked up as modules</em>");
  }
  out += runRows(run, toolVersion);
  out += "</table>\n</header>\n";

  out += "<main>\n<section id=summary>\n<h2>Summary</h2>\n";
  if (run.summary) {
    const SummaryRecord& summary = *run.summary;
    out += "<p class=l>" +
           lineHtml(summaryLineParts(summary.missing, summary.archMismatch, summary.scannedModules,
                                     summary.missingExports)) +
           "</p>\n<ul class=counts>\n";
    for (size_t g = 0; g < kGroupCount; ++g) {
      if (page.groups[g].empty()) continue;
      out += "<li><a href=\"#g" + htmlDecimal(g) + "\">" + htmlText(groupName(counts, g)) + "</a></li>\n";
    }
    out += "<li>" + htmlText(counted(run.summary->scannedModules, L"module scanned", L"modules scanned")) + "</li>\n</ul>\n";
    for (size_t g = 0; g < kGroupCount; ++g) {
      if (page.groups[g].empty()) continue;
      out += "<h3 id=g" + htmlDecimal(g) + ">" + htmlText(groupName(counts, g)) + "</h3>\n<ul>\n";
      appendInPieces(out, page.groups[g]);
      out += "</li>\n</ul>\n";
    }
  } else {
    out += "<p class=l>" + lineHtml(notFoundLineParts()) + "</p>\n";
  }
  if (run.apiSets && !run.apiSetSchemaVersion && run.exeDir) {
    out += "<p class=l>" + lineHtml(apiSetSchemaNoteLineParts(run.apiSetSchemaPath)) + "</p>\n";
  }
  if (run.systemDirOption && !run.systemDirExists) {
    out += "<p class=l>" + lineHtml(systemDirNoteLineParts(run.systemDir)) + "</p>\n";
  }
  out += "</section>\n";

  if (!run.modules.empty()) {
    out += "<h2>Modules</h2>\n";
    out += "<div id=bar hidden><label><input type=checkbox id=po> problems only</label> "
           "<label>filter <input type=search id=q placeholder=\"module name or path\"></label> "
           "<span id=n role=status></span> <button type=button id=ex>expand all</button> "
           "<button type=button id=col>collapse all</button></div>\n";
    // Appended in place: the tree is most of the page.
    out += "<ul id=tree aria-label=Modules>\n";
    Page tree{run, layout, out, false, {}, {}, 0};
    writeTree(tree);
    out += "</ul>\n";
  }
  out += "</main>\n";
  out += std::string("<script>") + kPageScript + "</script>\n</body>\n</html>\n";
  return platform::finishPieces(out);
}
