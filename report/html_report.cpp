#include "report/html_report.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "report/error_words.h"
#include "report/html_assets.h"
#include "report/html_folder.h"
#include "report/report_lines.h"

namespace {

// A module is shown under the found line that first led to it, but no deeper
// than this: past it, a chain of modules would be nested beyond what a
// browser's parser keeps (Chromium flattens past 512 elements) and off the
// right edge of the page. A deeper module starts a tree of its own.
constexpr size_t kMaxNesting = 24;

// Outside text (a path, a name, a version) as the page shows it: control
// characters as '?', as the report does, and so are the marks that reorder
// text, or a name could show another name; every character HTML gives a
// meaning to as a reference. Nothing from a file can open an element.
void appendText(std::string& out, std::wstring_view outside) {
  std::wstring shown = platform::shownText(std::wstring(outside));
  for (wchar_t& c : shown) {
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) c = L'?';
  }
  for (char c : platform::toUtf8(shown)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

std::string text(std::wstring_view outside) {
  std::string out;
  appendText(out, outside);
  return out;
}

std::string decimal(uint64_t value) { return std::to_string(value); }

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
  std::string tree;
  // The list items of each problem group: the links to a run of problems
  // of one place ("in app.exe") share an item, which keeps the summary
  // smaller than the tree however many problems there are.
  std::array<std::string, kGroupCount> groups;
  std::array<std::string, kGroupCount> openPlace;  // of the group's last item
  size_t problems = 0;

  // The id of a new problem line, linked from `group` as `summary`.
  std::string problem(Group group, const std::string& summary, const std::string& place) {
    std::string id = "p" + decimal(++problems);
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

std::string moduleId(size_t module) { return "m" + decimal(module); }

std::string inModule(const ModuleRecord& module) { return "in <code>" + text(fileName(module.path)) + "</code>"; }

std::string foundLine(const ImportRecord& entry) {
  // The path in an element of its own: it can be selected, and copied, alone.
  std::string line = "<em>[FOUND]</em> <b>" + text(entry.name) + "</b> -&gt; <span class=pa>" + text(entry.locatedPath) + "</span>";
  if (!entry.version.empty()) line += " (ver " + text(entry.version) + ")";
  line += " (Machine " + text(entry.machine) + ")";
  if (entry.viaApiSet) line += " (api-set)";
  if (!entry.assembly.empty()) line += " (assembly " + text(entry.assembly) + ")";
  if (entry.mismatch) line += "  <em class=e>[ARCH-MISMATCH vs EXE]</em>";
  return line;
}

std::string missingExportLine(const MissingExportRecord& missing) {
  std::string line = missing.ordinal ? "<em class=e>[MISSING-ORDINAL]</em> " + decimal(*missing.ordinal)
                                     : "<em class=e>[MISSING-EXPORT]</em> <b>" + text(missing.name) + "</b>";
  if (missing.delayLoad) line += " (delay-load)";
  switch (missing.forwardProblem) {
    case ForwardProblem::None:
      break;
    case ForwardProblem::ModuleMissing:
      line += " (forwarded to " + text(missing.forwardedTo) + ": " + text(missing.forwardModule) + " missing)";
      break;
    case ForwardProblem::NotExported:
      line += " (forwarded to " + text(missing.forwardedTo) + ": not exported)";
      break;
    case ForwardProblem::Loop:
      line += " (forward loop)";
      break;
  }
  return line;
}

std::string mapErrorLine(const ModuleRecord& module) {
  return "<em class=e>[ERR]</em> cannot map: " + text(module.path) + " gle=" + decimal(*module.mapError);
}

void writeModuleBody(Page& page, size_t module);

// A module that could not be mapped: the report's line, then what its
// error code means; in the summary, under the module that needed it.
void writeMapError(Page& page, size_t module, const std::string& liId) {
  const ModuleRecord& record = page.run.modules[module];
  const auto& mention = page.layout.firstMention[module];
  const std::string words = errorInWords(*record.mapError);
  const std::string id = page.problem(kCannotLoad, "cannot map " + text(fileName(record.path)) + ": " + words,
                                      mention ? "needed by <code>" + text(fileName(page.run.modules[mention->first].path)) + "</code>" : std::string());
  page.tree += "<li class=\"x p\"" + liId + "><span class=l id=" + id + ">" + mapErrorLine(record) +
               "</span> <span class=w>" + words + "</span></li>\n";
}

void writeImport(Page& page, size_t module, size_t index) {
  const ModuleRecord& importer = page.run.modules[module];
  const ImportRecord& entry = importer.imports[index];
  std::string& out = page.tree;
  if (entry.kind == ImportKind::Skip) {
    out += "<li class=s><span class=l><em>[SKIP]</em> <b>" + text(entry.name) + "</b> (api-set)</span></li>\n";
    return;
  }
  if (entry.kind == ImportKind::Missing) {
    // A contract whose host is missing, or that has none, says so as the report does.
    const std::string apiSet = !entry.viaApiSet          ? std::string()
                               : entry.apiSetHost.empty() ? " (api-set without host)"
                                                          : " (api-set -&gt; " + text(entry.apiSetHost) + ")";
    const std::string id =
        page.problem(entry.delayLoad ? kMissingDelayLoaded : kMissing, text(entry.name) + apiSet, inModule(importer));
    out += "<li class=\"x p\"><span class=l id=" + id + "><em class=e>[MISSING]</em> <b>" + text(entry.name) + "</b>" +
           apiSet + "</span>" + (entry.delayLoad ? " <em>delay-loaded</em>" : "") + "</li>\n";
    return;
  }

  std::string lineId;
  if (entry.mismatch) {
    lineId = page.problem(kMismatch, text(entry.name) + " (Machine " + text(entry.machine) + ")", inModule(importer));
  } else if (entry.unreadable && !entry.scannedModule) {
    lineId = page.problem(kCannotLoad, text(entry.name) + " (Machine " + text(entry.machine) + ")", inModule(importer));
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
  if (entry.unreadable) line += " <em class=e>cannot be loaded</em>";
  if (entry.unreadExportTable)
    line += " <em class=e>export table cannot be read: " + text(unreadTableText(*entry.unreadExportTable)) + "</em>";
  if (leads && !nests) line += " <a class=go href=\"#" + moduleId(leadsTo) + "\">its imports</a>";

  // A module that imports nothing has no lines under it, only its anchor.
  const ModuleRecord* nested = nests ? &page.run.modules[leadsTo] : nullptr;
  const bool children = (nested && (nested->mapError || !nested->imports.empty())) || !entry.missingExports.empty();
  out += std::string("<li class=\"f") + (importProblem(entry) ? " x" : "") + (problem ? " p" : "") + (children ? " k\"" : "\"");
  if (nests) out += " id=" + moduleId(leadsTo);
  out += ">" + line;
  if (!children) {
    out += "</li>\n";
    return;
  }
  out += "<ul>\n";
  for (const MissingExportRecord& function : entry.missingExports) {
    const std::string summary = function.ordinal ? "ordinal " + decimal(*function.ordinal) : text(function.name);
    const std::string id = page.problem(function.delayLoad ? kMissingFunctionDelayLoaded : kMissingFunction, summary,
                                        "from <code>" + text(entry.name) + "</code> " + inModule(importer));
    out += "<li class=\"x p\"><span class=l id=" + id + ">" + missingExportLine(function) + "</span></li>\n";
  }
  if (nested) writeModuleBody(page, leadsTo);
  out += "</ul></li>\n";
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
               "><span class=l><em>[MOD]</em> " + text(record.path) + " (Machine " + text(record.machine) + ")</span><ul>\n";
  writeModuleBody(page, module);
  page.tree += "</ul></li>\n";
}

std::string headerRow(const char* name, const std::string& value) {
  return std::string("<tr><th>") + name + "</th><td>" + value + "</td></tr>\n";
}

std::string summaryLineText(const SummaryRecord& summary) {
  std::string line = "Summary: missing=" + std::to_string(summary.missing) +
                     " archMismatch=" + std::to_string(summary.archMismatch) +
                     " scannedModules=" + decimal(summary.scannedModules);
  if (summary.missingExports) line += " missingExports=" + decimal(*summary.missingExports);
  return line;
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

}  // namespace

std::wstring runVerdict(const RunRecord& run) { return verdictOf(run, countProblems(run)); }

std::string htmlText(std::wstring_view outside) { return text(outside); }

std::string runHtml(const RunRecord& run, const std::string& toolVersion) {
  if (run.folder) return folderHtml(run, toolVersion);
  const Layout layout = layOut(run);
  Page page{run, layout, {}, {}, {}, 0};
  if (!run.modules.empty()) {
    writeRootModule(page, 0);
    for (size_t m = 1; m < run.modules.size(); ++m)
      if (!layout.nested[m]) writeRootModule(page, m);
  }

  const Counts counts = countProblems(run);
  const std::wstring verdict = verdictOf(run, counts);
  const bool good = run.summary && run.exeDir && noProblems(counts);
  const std::string targetName = text(fileName(run.target));

  std::string out;
  out.reserve(page.tree.size() + 16384);
  out += "<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=utf-8>\n";
  out += std::string("<meta http-equiv=Content-Security-Policy content=\"default-src 'none'; script-src '") +
         kPageScriptHash + "'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n";
  out += "<meta name=viewport content=\"width=device-width\">\n";
  out += "<title>tavrenik: " + targetName + " \xE2\x80\x94 " + text(verdict) + "</title>\n";
  out += std::string("<style>") + kPageStyle + "</style>\n</head>\n<body>\n";
  // What a printed page leaves out, when filtered: the script says it.
  out += "<p id=pn></p>\n";

  out += "<header>\n<h1>tavrenik report: <code>" + targetName + "</code></h1>\n";
  out += std::string("<p id=verdict role=status class=\"v ") + (good ? "ok" : "bad") + "\">" + text(verdict) + "</p>\n";
  out += "<table class=h>\n";
  out += headerRow("Target", "<code>" + text(run.target) + "</code>");
  if (run.exeDir) out += headerRow("EXE directory", "<code>" + text(*run.exeDir) + "</code>");
  if (run.exeMachine) out += headerRow("EXE machine", text(*run.exeMachine));
  out += headerRow("Options", run.reportedOptions.empty() ? "none" : "<code>" + text(run.reportedOptions) + "</code>");
  std::string systemDir = run.systemDir.empty() ? "none" : "<code>" + text(run.systemDir) + "</code>";
  if (!run.systemDir.empty() && !run.systemDirExists) systemDir += " <em class=e>not found</em>";
  if (run.profileOption) {
    // The system directory is then the folder the profile was captured from:
    // nothing of it is on this machine.
    out += headerRow("Profile", "<code>" + text(*run.profileOption) + "</code>, captured from " + systemDir);
  } else {
    out += headerRow("System directory", systemDir);
  }
  if (run.apiSets) {
    out += headerRow("API-set schema", run.apiSetSchemaVersion
                                           ? "<code>" + text(run.apiSetSchemaPath) + "</code> (version " +
                                                 decimal(*run.apiSetSchemaVersion) + ")"
                                           : "none <em class=e>contracts looked up as modules</em>");
  }
  out += headerRow("Date", text(run.timestamp));
  out += headerRow("Tool", "tavrenik " + text(std::wstring(toolVersion.begin(), toolVersion.end())));
  out += headerRow("Exit status", decimal(static_cast<uint64_t>(run.status < 0 ? 0 : run.status)));
  out += "</table>\n</header>\n";

  out += "<main>\n<section id=summary>\n<h2>Summary</h2>\n";
  if (run.summary) {
    out += "<p class=l>" + summaryLineText(*run.summary) + "</p>\n<ul class=counts>\n";
    for (size_t g = 0; g < kGroupCount; ++g) {
      if (page.groups[g].empty()) continue;
      out += "<li><a href=\"#g" + decimal(g) + "\">" + text(groupName(counts, g)) + "</a></li>\n";
    }
    out += "<li>" + text(counted(run.summary->scannedModules, L"module scanned", L"modules scanned")) + "</li>\n</ul>\n";
    for (size_t g = 0; g < kGroupCount; ++g) {
      if (page.groups[g].empty()) continue;
      out += "<h3 id=g" + decimal(g) + ">" + text(groupName(counts, g)) + "</h3>\n<ul>\n" + page.groups[g] + "</li>\n</ul>\n";
    }
  } else {
    out += "<p class=l><em class=e>[ERR]</em> EXE not found</p>\n";
  }
  if (run.apiSets && !run.apiSetSchemaVersion && run.exeDir) {
    out += "<p class=l>[NOTE] no API-set schema: <code>" +
           text(run.apiSetSchemaPath.empty() ? L"apisetschema.dll" : run.apiSetSchemaPath) + "</code></p>\n";
  }
  if (run.systemDirOption && !run.systemDirExists) {
    out += run.systemDir.empty()
               ? "<p class=l>[NOTE] no system directory: the path is empty or longer than 259 characters</p>\n"
               : "<p class=l>[NOTE] system directory not found: <code>" + text(run.systemDir) + "</code></p>\n";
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
    out += page.tree;
    out += "</ul>\n";
  }
  out += "</main>\n";
  out += std::string("<script>") + kPageScript + "</script>\n</body>\n</html>\n";
  return out;
}
