#include "report/html_folder.h"

#include <cstdint>
#include <vector>

#include "report/html_report.h"

namespace {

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

std::string decimal(uint64_t value) { return std::to_string(value); }

std::string code(const std::wstring& outside) { return "<code>" + htmlText(outside) + "</code>"; }

// The root's walk as a run of its own, for its verdict.
RunRecord rootRun(const RootRecord& root) {
  RunRecord run;
  run.target = root.path;
  run.exeDir = root.path;
  run.modules = root.modules;
  run.summary = root.summary;
  return run;
}

bool rootHasProblem(const RootRecord& root) {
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

std::string ruleText(const RootRecord& root) {
  if (!root.checked) return "machine " + htmlText(root.machine) + ": not x64, listed and not checked";
  if (!root.plugin) return "EXE, machine " + htmlText(root.machine);
  std::string text = root.host.empty() ? "plugin, no host in the folder" : "plugin of " + code(root.host);
  text += ": searched in ";
  for (const std::wstring& dir : root.searchedDirs) text += code(dir) + ", ";
  return text + "then the system directory";
}

// Each problem line of a root's walk, under the module it is in.
std::string problemLines(const RootRecord& root) {
  std::string out;
  for (const ModuleRecord& module : root.modules) {
    std::string lines;
    if (module.mapError) {
      lines += "<li class=l><em class=e>[ERR]</em> cannot map: " + htmlText(module.path) + " gle=" +
               decimal(*module.mapError) + "</li>\n";
    }
    for (const ImportRecord& entry : module.imports) {
      if (entry.kind == ImportKind::Missing) {
        lines += "<li class=l><em class=e>[MISSING]</em> <b>" + htmlText(entry.name) + "</b></li>\n";
      } else if (entry.kind == ImportKind::Found && (entry.mismatch || entry.unreadable)) {
        lines += "<li class=l><em>[FOUND]</em> <b>" + htmlText(entry.name) + "</b> -&gt; " +
                 htmlText(entry.locatedPath) + " (Machine " + htmlText(entry.machine) + ") <em class=e>" +
                 (entry.mismatch ? "[ARCH-MISMATCH vs EXE]" : "cannot be loaded") + "</em></li>\n";
      }
      for (const MissingExportRecord& function : entry.missingExports) {
        lines += "<li class=l><em class=e>" + std::string(function.ordinal ? "[MISSING-ORDINAL]" : "[MISSING-EXPORT]") +
                 "</em> " + (function.ordinal ? decimal(*function.ordinal) : htmlText(function.name)) + " from <b>" +
                 htmlText(entry.name) + "</b>" + (function.delayLoad ? " (delay-load)" : "") + "</li>\n";
      }
    }
    if (!lines.empty()) out += "<li>in " + code(module.path) + "\n<ul>\n" + lines + "</ul></li>\n";
  }
  return out;
}

std::string headerRow(const char* name, const std::string& value) {
  return std::string("<tr><th>") + name + "</th><td>" + value + "</td></tr>\n";
}

}  // namespace

std::string folderHtml(const RunRecord& run, const std::string& toolVersion) {
  std::vector<const RootRecord*> bad, rest;
  for (const RootRecord& root : run.roots) (rootHasProblem(root) ? bad : rest).push_back(&root);
  std::wstring verdict;
  if (!run.summary) {
    verdict = L"not checked: the target is not a folder";
  } else if (bad.empty()) {
    verdict = L"every root's dependencies found (" + std::to_wstring(run.roots.size()) + L" roots)";
  } else {
    verdict = std::to_wstring(bad.size()) + L" of " + std::to_wstring(run.roots.size()) +
              (run.roots.size() == 1 ? L" root will not load" : L" roots will not load");
  }
  const bool good = run.summary && bad.empty();

  std::string out = "<!DOCTYPE html>\n<html lang=en>\n<head>\n<meta charset=utf-8>\n";
  out += "<meta http-equiv=Content-Security-Policy content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "base-uri 'none'; form-action 'none'\">\n<meta name=viewport content=\"width=device-width\">\n";
  out += "<title>tavrenik: " + htmlText(run.target) + " \xE2\x80\x94 " + htmlText(verdict) + "</title>\n";
  out += std::string("<style>") + kStyle + "</style>\n</head>\n<body>\n<header>\n";
  out += "<h1>tavrenik report: folder " + code(run.target) + "</h1>\n";
  out += std::string("<p id=verdict class=\"v ") + (good ? "ok" : "bad") + "\">" + htmlText(verdict) + "</p>\n";
  out += "<table class=h>\n" + headerRow("Folder", code(run.target));
  out += headerRow("Options", run.reportedOptions.empty() ? "none" : code(run.reportedOptions));
  std::string systemDir = run.systemDir.empty() ? "none" : code(run.systemDir);
  if (!run.systemDir.empty() && !run.systemDirExists) systemDir += " <em class=e>not found</em>";
  out += headerRow(run.profileOption ? "Profile captured from" : "System directory", systemDir);
  out += headerRow("Date", htmlText(run.timestamp));
  out += headerRow("Tool", "tavrenik " + htmlText(std::wstring(toolVersion.begin(), toolVersion.end())));
  out += headerRow("Exit status", decimal(static_cast<uint64_t>(run.status < 0 ? 0 : run.status)));
  out += "</table>\n</header>\n<section id=summary>\n<h2>Summary</h2>\n";
  if (run.summary) {
    std::string line = "Summary: missing=" + std::to_string(run.summary->missing) +
                       " archMismatch=" + std::to_string(run.summary->archMismatch) +
                       " scannedModules=" + decimal(run.summary->scannedModules);
    if (run.summary->missingExports) line += " missingExports=" + decimal(*run.summary->missingExports);
    out += "<p class=l>" + line + " roots=" + decimal(run.roots.size()) + "</p>\n";
  } else {
    out += "<p class=l><em class=e>[ERR]</em> folder not found</p>\n";
  }
  for (const std::wstring& note : run.folderNotes) out += "<p class=l>[NOTE] " + htmlText(note) + "</p>\n";
  out += "</section>\n";
  if (!bad.empty()) {
    out += "<section id=problems>\n<h2>Roots with problems</h2>\n";
    for (const RootRecord* root : bad) {
      out += "<h3>" + code(root->path) + "</h3>\n<p>" + htmlText(runVerdict(rootRun(*root))) + "; " +
             ruleText(*root) + "</p>\n<ul>\n" + problemLines(*root) + "</ul>\n";
    }
    out += "</section>\n";
  }
  if (!rest.empty()) {
    out += "<section id=rest>\n<details>\n<summary>" + decimal(rest.size()) +
           (bad.empty() ? " roots" : " other roots") + "</summary>\n<ul>\n";
    for (const RootRecord* root : rest) {
      out += "<li>" + code(root->path) + ": " + ruleText(*root);
      if (root->checked) out += "; " + decimal(root->summary.scannedModules) + " modules scanned";
      out += "</li>\n";
    }
    out += "</ul>\n</details>\n</section>\n";
  }
  return out + "</body>\n</html>\n";
}
