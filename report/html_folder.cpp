/*
 * Writes the page for a folder run. writeFolderHtml sorts the roots with rootHasProblem into those
 * with problems and the rest, keeping their order in run.roots, and builds the verdict from the
 * two counts. It then writes the header rows, the summary, one section per problem root (filled by
 * writeProblemLines) and a folded list of the rest. Each problem root's own verdict is runVerdict
 * applied to rootRun's record of that root alone. Everything goes into one DocumentPieces, passed
 * on line by line, and finishPieces gives the result.
 */
#include "report/html_folder.h"

#include <cstdint>
#include <vector>

#include "report/html_report.h"
#include "report/html_text.h"
#include "report/report_lines.h"

namespace {

// Light-only, with none of the script's classes: this page carries no script, and its policy has
// no script-src, so default-src 'none' would block one.
constexpr char kStyle[] = R"(
:root{color-scheme:light}
body{font:14px/1.45 system-ui,sans-serif;margin:1em 2em;color:#111;background:#fff}
h1{font-size:1.35em;margin:.2em 0 .4em}
h2{font-size:1.1em;margin:1.2em 0 .4em}
h3{font-size:1em;margin:1em 0 .2em}
code{font:13px ui-monospace,Menlo,Consolas,monospace}
.v{font-size:1.2em;font-weight:600;padding:.4em .7em;border-left:.4em solid;margin:.4em 0 .8em}
.v::first-letter{text-transform:uppercase}
.bad{border-color:#b00020;background:#fdecee}
.ok{border-color:#1b7f3b;background:#e7f4ea}
.h{border-collapse:collapse}
.h th{text-align:left;font-weight:600;padding:0 1em 0 0;vertical-align:top}
.l{white-space:pre-wrap;overflow-wrap:anywhere}
em{font-style:normal;font-weight:600}
em.e{color:#fff;background:#b00020;padding:0 .25em;border-radius:3px}
@media print{em.e{color:#000;background:none;border:1px solid #000}}
)";

// The root's walk as a run of its own, for its verdict.
RunRecord rootRun(const RootRecord& root) {
  // Both exeDir and summary are given values because verdictOf answers "not checked" when either
  // is empty. With both set, it judges the root's modules.
  RunRecord run;
  run.target = root.path;
  run.exeDir = root.path;
  run.modules = root.modules;
  run.summary = root.summary;
  return run;
}

bool rootHasProblem(const RootRecord& root) {
  // An unchecked root (not x64) is never a problem root, whatever its record holds.
  if (!root.checked) return false;
  if (root.summary.missing > 0 || root.summary.archMismatch > 0 || root.summary.missingExports.value_or(0) > 0)
    return true;
  for (const ModuleRecord& module : root.modules) {
    if (module.mapError) return true;
    for (const ImportRecord& entry : module.imports)
      if (entry.kind == ImportKind::Found && entry.unreadable) return true;
  }
  return false;
}

// Returns HTML with its parts already escaped, so callers append it as it is. A plugin with host
// app.exe and searched dirs A and B gives "plugin of <code>app.exe</code>: searched in
// <code>A</code>, <code>B</code>, then the system directory".
std::string ruleText(const RootRecord& root) {
  if (!root.checked) return "machine " + htmlText(root.machine) + ": not x64, listed and not checked";
  if (!root.plugin) return "EXE, machine " + htmlText(root.machine);
  std::string text = root.host.empty() ? "plugin, no host in the folder" : "plugin of " + htmlCode(root.host);
  text += ": searched in ";
  for (const std::wstring& dir : root.searchedDirs) text += htmlCode(dir) + ", ";
  return text + "then the system directory";
}

// Each problem line of a root's walk, in the report's words, under the
// module it is in.
void writeProblemLines(const RootRecord& root, platform::DocumentPieces& out) {
  for (const ModuleRecord& module : root.modules) {
    bool any = false;
    auto add = [&](const std::string& line) {
      if (!any) out += "<li>in " + htmlCode(module.path) + "\n<ul>\n";
      any = true;
      out += "<li class=l>" + line + "</li>\n";
      platform::passPiece(out);
    };
    if (module.mapError) add(lineHtml(mapErrorLineParts(module.path, *module.mapError)));
    for (const ImportRecord& entry : module.imports) {
      if (entry.kind == ImportKind::Missing) {
        add(lineHtml(missingLineParts(entry.name, entry.viaApiSet ? std::optional(entry.apiSetHost) : std::nullopt)));
      } else if (entry.kind == ImportKind::Found && (entry.mismatch || entry.unreadable)) {
        add(lineHtml(foundLineParts(entry.name, entry.locatedPath, entry.version, entry.machine, entry.mismatch,
                                    entry.viaApiSet, entry.assembly)) +
            (entry.unreadable ? std::string(" ") + kCannotBeLoadedHtml : std::string()));
      }
      if (entry.unreadExportTable) add(lineHtml(exportTableNoteLineParts(entry.name, *entry.unreadExportTable)));
      // Not under their found line as in the report: the module they are
      // missing from is named after them.
      for (const MissingExportRecord& function : entry.missingExports)
        add(lineHtml(missingExportLineParts(function)) + " from <b>" + htmlText(entry.name) + "</b>");
    }
    if (any) out += "</ul></li>\n";
  }
}

}  // namespace

bool writeFolderHtml(const RunRecord& run, const std::string& toolVersion, const platform::DocumentSink& sink) {
  std::vector<const RootRecord*> bad, rest;
  // Unchecked roots land in rest, since rootHasProblem is false for them.
  for (const RootRecord& root : run.roots) (rootHasProblem(root) ? bad : rest).push_back(&root);
  std::wstring verdict;
  // No summary at all means the target was not a folder; then bad is empty but good stays false.
  if (!run.summary) {
    verdict = L"not checked: the target is not a folder";
  } else if (bad.empty()) {
    verdict = L"every root's dependencies found (" + std::to_wstring(run.roots.size()) + L" roots)";
  } else {
    verdict = std::to_wstring(bad.size()) + L" of " + std::to_wstring(run.roots.size()) +
              (run.roots.size() == 1 ? L" root will not load" : L" roots will not load");
  }
  const bool good = run.summary && bad.empty();

  platform::DocumentPieces out(sink);
  out += "<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=utf-8>\n";
  // Same policy as the single-target page minus script-src, so nothing on this page can run
  // script.
  out += "<meta http-equiv=Content-Security-Policy content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "base-uri 'none'; form-action 'none'\">\n<meta name=viewport content=\"width=device-width\">\n";
  out += "<title>tavrenik: " + htmlText(run.target) + " \xE2\x80\x94 " + htmlText(verdict) + "</title>\n";
  out += std::string("<style>") + kStyle + "</style>\n</head>\n<body>\n<header>\n";
  out += "<h1>tavrenik report: folder " + htmlCode(run.target) + "</h1>\n";
  out += std::string("<p id=verdict class=\"v ") + (good ? "ok" : "bad") + "\">" + htmlText(verdict) + "</p>\n";
  out += "<table class=h>\n" + headerRow("Folder", htmlCode(run.target));
  out += optionsRow(run);
  out += headerRow(run.profileOption ? "Profile captured from" : "System directory", systemDirCell(run));
  out += runRows(run, toolVersion);
  out += "</table>\n</header>\n<section id=summary>\n<h2>Summary</h2>\n";
  if (run.summary) {
    const SummaryRecord& summary = *run.summary;
    out += "<p class=l>" +
           lineHtml(summaryLineParts(summary.missing, summary.archMismatch, summary.scannedModules,
                                     summary.missingExports, run.roots.size())) +
           "</p>\n";
  } else {
    out += "<p class=l>" + lineHtml(folderNotFoundLineParts()) + "</p>\n";
  }
  for (const std::wstring& note : run.folderNotes) out += "<p class=l>" + lineHtml(noteLineParts(note)) + "</p>\n";
  out += "</section>\n";
  if (!bad.empty()) {
    out += "<section id=problems>\n<h2>Roots with problems</h2>\n";
    for (const RootRecord* root : bad) {
      // runVerdict returns plain text and is escaped here; ruleText is already HTML.
      out += "<h3>" + htmlCode(root->path) + "</h3>\n<p>" + htmlText(runVerdict(rootRun(*root))) + "; " +
             ruleText(*root) + "</p>\n<ul>\n";
      writeProblemLines(*root, out);
      out += "</ul>\n";
    }
    out += "</section>\n";
  }
  if (!rest.empty()) {
    // With no problem roots the list holds every root, so it says "roots" rather than "other
    // roots".
    out += "<section id=rest>\n<details>\n<summary>" + htmlDecimal(rest.size()) +
           (bad.empty() ? " roots" : " other roots") + "</summary>\n<ul>\n";
    for (const RootRecord* root : rest) {
      out += "<li>" + htmlCode(root->path) + ": " + ruleText(*root);
      // Only checked roots were walked, so only they have a module count.
      if (root->checked) out += "; " + htmlDecimal(root->summary.scannedModules) + " modules scanned";
      out += "</li>\n";
      platform::passPiece(out);
    }
    out += "</ul>\n</details>\n</section>\n";
  }
  out += "</body>\n</html>\n";
  return platform::finishPieces(out);
}
