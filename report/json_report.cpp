#include "report/json_report.h"

#include <nlohmann/json.hpp>

#include "platform/text.h"
#include "report/report_lines.h"

namespace {

// Keys stay in the order written, which is the report's order.
using Json = nlohmann::ordered_json;

Json text(const std::wstring& value) { return platform::toUtf8(value); }

Json textOrNull(const std::optional<std::wstring>& value) { return value ? text(*value) : Json(); }

const char* kindName(ImportKind kind) {
  switch (kind) {
    case ImportKind::Found:
      return "found";
    case ImportKind::Missing:
      return "missing";
    case ImportKind::Skip:
      return "skip";
    case ImportKind::Host:
      return "host";
  }
  return "";
}

const char* forwardProblemName(ForwardProblem problem) {
  switch (problem) {
    case ForwardProblem::None:
      return "";
    case ForwardProblem::ModuleMissing:
      return "moduleMissing";
    case ForwardProblem::NotExported:
      return "notExported";
    case ForwardProblem::Loop:
      return "loop";
  }
  return "";
}

Json missingExportJson(const MissingExportRecord& missing) {
  Json out;
  if (missing.ordinal) {
    out["ordinal"] = *missing.ordinal;
  } else {
    out["name"] = text(missing.name);
  }
  out["delayLoad"] = missing.delayLoad;
  if (missing.forwardProblem == ForwardProblem::None) {
    out["forwardedTo"] = nullptr;
    out["forwardProblem"] = nullptr;
  } else {
    out["forwardedTo"] = missing.forwardProblem == ForwardProblem::Loop ? Json() : text(missing.forwardedTo);
    out["forwardProblem"] = forwardProblemName(missing.forwardProblem);
  }
  return out;
}

std::string dumped(const Json& value) {
  // Every string is valid UTF-8 already; replacing is only a guard against a
  // throw.
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string pad(int depth) { return std::string(2 * static_cast<size_t>(depth), ' '); }

using JsonOut = platform::DocumentPieces;

// `text`, dumped at the outermost level, placed `depth` levels in.
void appendAt(JsonOut& out, const std::string& text, int depth) {
  const std::string indent = pad(depth);
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
}

// An object at `depth`: the fields of `head`, the array `key` with `count`
// elements, each written by `element(i, depth)` (depth: its own), then the
// fields of `tail` (an object, or null for none). The text is the same as a
// dump of the whole object would give, without the whole object ever being
// held: a run's document can be far larger than its report.
template <typename Element>
void appendObjectWithArray(JsonOut& out, const Json& head, const char* key, size_t count, const Json& tail,
                           int depth, Element element) {
  std::string text = dumped(head);
  text.resize(text.size() - 2);  // the closing "\n}"
  appendAt(out, text, depth);
  out += ",\n" + pad(depth + 1) + "\"" + key + "\": ";
  if (count == 0) {
    out += "[]";
  } else {
    out += "[";
    for (size_t i = 0; i < count; ++i) {
      out += (i == 0 ? "\n" : ",\n") + pad(depth + 2);
      element(i, depth + 2);
      platform::passPiece(out);
    }
    out += "\n" + pad(depth + 1) + "]";
  }
  if (tail.is_object() && !tail.empty()) {
    std::string fields = dumped(tail);
    out += ",\n" + pad(depth);
    appendAt(out, fields.substr(2, fields.size() - 4), depth);  // without "{\n" and "\n}"
  }
  out += "\n" + pad(depth) + "}";
}

// Runs with --api-sets only: how the import went through the schema.
Json apiSetJson(const ImportRecord& entry) {
  if (!entry.viaApiSet) return nullptr;
  return {{"host", entry.apiSetHost.empty() ? Json() : text(entry.apiSetHost)}};
}

Json importHead(const ImportRecord& entry, bool apiSets) {
  Json out = {{"name", text(entry.name)}, {"kind", kindName(entry.kind)}};
  if (apiSets) out["apiSet"] = apiSetJson(entry);
  if (entry.kind == ImportKind::Found) {
    out["path"] = text(entry.locatedPath);
    out["version"] = entry.version.empty() ? Json() : text(entry.version);
    out["machine"] = text(entry.machine);
    out["mismatch"] = entry.mismatch;
  }
  // --loader runs only: the step that found it, and its assembly.
  if (!entry.rule.empty()) out["rule"] = entry.rule;
  if (!entry.assembly.empty()) out["assembly"] = text(entry.assembly);
  // --exports: an export table that could not be read, as the report's note says it.
  if (entry.unreadExportTable) out["exportTableNote"] = text(unreadTableText(*entry.unreadExportTable));
  return out;
}

void appendImport(JsonOut& out, const ImportRecord& entry, bool exports, bool apiSets, int depth) {
  if (entry.kind != ImportKind::Found || !exports) return appendAt(out, dumped(importHead(entry, apiSets)), depth);
  appendObjectWithArray(out, importHead(entry, apiSets), "missingExports", entry.missingExports.size(), Json(), depth,
                        [&](size_t i, int at) { appendAt(out, dumped(missingExportJson(entry.missingExports[i])), at); });
}

void appendModule(JsonOut& out, const ModuleRecord& module, bool exports, bool apiSets, int depth) {
  Json head = {{"path", text(module.path)}};
  if (module.mapError) {
    head["machine"] = nullptr;
    head["mapError"] = *module.mapError;
    return appendAt(out, dumped(head), depth);
  }
  head["machine"] = text(module.machine);
  appendObjectWithArray(out, head, "imports", module.imports.size(), Json(), depth,
                        [&](size_t i, int at) { appendImport(out, module.imports[i], exports, apiSets, at); });
}

Json summaryJson(const SummaryRecord& summary) {
  Json out = {{"missing", summary.missing},
              {"archMismatch", summary.archMismatch},
              {"scannedModules", summary.scannedModules}};
  if (summary.missingExports) out["missingExports"] = *summary.missingExports;
  return out;
}

// A run over a folder: one object per root, its walk's modules as a run's.
void appendRoot(JsonOut& out, const RootRecord& root, bool exports, bool apiSets, int depth) {
  Json head = {{"path", text(root.path)}, {"machine", text(root.machine)}, {"checked", root.checked},
               {"rule", root.plugin ? "plugin" : "exe"}};
  if (root.plugin) {
    head["host"] = root.host.empty() ? Json() : text(root.host);
    head["searchedDirs"] = Json::array();
    for (const std::wstring& dir : root.searchedDirs) head["searchedDirs"].push_back(text(dir));
  }
  Json tail = {{"summary", root.checked ? summaryJson(root.summary) : Json()}};
  appendObjectWithArray(out, head, "modules", root.modules.size(), tail, depth,
                        [&](size_t i, int at) { appendModule(out, root.modules[i], exports, apiSets, at); });
}

}  // namespace

bool writeRunJson(const RunRecord& run, const std::string& toolVersion, const platform::DocumentSink& sink) {
  Json head;
  head["schema"] = kJsonSchema;
  head["tool"] = "tavrenik";
  head["version"] = toolVersion;
  head["target"] = text(run.target);
  if (run.folder) {
    head["folder"] = true;
  } else {
    head["exeDir"] = textOrNull(run.exeDir);
    head["exeMachine"] = textOrNull(run.exeMachine);
  }
  head["options"] = {{"systemDir", textOrNull(run.systemDirOption)}, {"clean", run.clean}, {"exports", run.exports}};
  if (run.folder) head["options"]["folder"] = true;
  if (run.apiSets) head["options"]["apiSets"] = true;
  if (run.loader) head["options"]["loader"] = true;
  if (run.profileOption) head["options"]["profile"] = text(*run.profileOption);
  head["systemDir"] = run.systemDir.empty() ? Json() : text(run.systemDir);
  head["systemDirExists"] = run.systemDirExists;
  if (run.apiSets) {
    head["apiSetSchema"] = {
        {"path", run.apiSetSchemaPath.empty() ? Json() : text(run.apiSetSchemaPath)},
        {"version", run.apiSetSchemaVersion ? Json(*run.apiSetSchemaVersion) : Json()}};
  }
  Json tail;
  tail["summary"] = run.summary ? summaryJson(*run.summary) : Json();
  if (run.folder && run.summary) tail["summary"]["roots"] = run.roots.size();
  tail["status"] = run.status;
  JsonOut out(sink);
  if (run.folder) {
    head["notes"] = Json::array();
    for (const std::wstring& note : run.folderNotes) head["notes"].push_back(text(note));
    appendObjectWithArray(out, head, "roots", run.roots.size(), tail, 0,
                          [&](size_t i, int at) { appendRoot(out, run.roots[i], run.exports, run.apiSets, at); });
    out += '\n';
    return platform::finishPieces(out);
  }
  appendObjectWithArray(out, head, "modules", run.modules.size(), tail, 0,
                        [&](size_t i, int at) { appendModule(out, run.modules[i], run.exports, run.apiSets, at); });
  out += '\n';
  return platform::finishPieces(out);
}

std::string runJson(const RunRecord& run, const std::string& toolVersion) {
  return platform::wholeDocument(
      [&](const platform::DocumentSink& sink) { return writeRunJson(run, toolVersion, sink); });
}
