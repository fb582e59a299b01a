#include "report/json_report.h"

#include <nlohmann/json.hpp>

#include "report/utf8_text.h"

namespace {

// Keys stay in the order written, which is the report's order.
using Json = nlohmann::ordered_json;

Json text(const std::wstring& value) { return toUtf8(value); }

Json textOrNull(const std::optional<std::wstring>& value) { return value ? text(*value) : Json(); }

const char* kindName(ImportKind kind) {
  switch (kind) {
    case ImportKind::Found:
      return "found";
    case ImportKind::Missing:
      return "missing";
    case ImportKind::Skip:
      return "skip";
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

// Runs with --api-sets only: how the import went through the schema.
Json apiSetJson(const ImportRecord& entry) {
  if (!entry.viaApiSet) return nullptr;
  return {{"host", entry.apiSetHost.empty() ? Json() : text(entry.apiSetHost)}};
}

Json importJson(const ImportRecord& entry, bool exports, bool apiSets) {
  Json out = {{"name", text(entry.name)}, {"kind", kindName(entry.kind)}};
  if (apiSets) out["apiSet"] = apiSetJson(entry);
  if (entry.kind == ImportKind::Found) {
    out["path"] = text(entry.locatedPath);
    out["version"] = entry.version.empty() ? Json() : text(entry.version);
    out["machine"] = text(entry.machine);
    out["mismatch"] = entry.mismatch;
    if (exports) {
      Json missing = Json::array();
      for (const MissingExportRecord& function : entry.missingExports) missing.push_back(missingExportJson(function));
      out["missingExports"] = std::move(missing);
    }
  }
  return out;
}

Json moduleJson(const ModuleRecord& module, bool exports, bool apiSets) {
  Json out = {{"path", text(module.path)}};
  if (module.mapError) {
    out["machine"] = nullptr;
    out["mapError"] = *module.mapError;
    return out;
  }
  out["machine"] = text(module.machine);
  Json imports = Json::array();
  for (const ImportRecord& entry : module.imports) imports.push_back(importJson(entry, exports, apiSets));
  out["imports"] = std::move(imports);
  return out;
}

}  // namespace

std::string runJson(const RunRecord& run, const std::string& toolVersion) {
  Json doc;
  doc["schema"] = kJsonSchema;
  doc["tool"] = "tavrenik";
  doc["version"] = toolVersion;
  doc["target"] = text(run.target);
  doc["exeDir"] = textOrNull(run.exeDir);
  doc["exeMachine"] = textOrNull(run.exeMachine);
  doc["options"] = {{"systemDir", textOrNull(run.systemDirOption)}, {"clean", run.clean}, {"exports", run.exports}};
  if (run.apiSets) doc["options"]["apiSets"] = true;
  doc["systemDir"] = run.systemDir.empty() ? Json() : text(run.systemDir);
  doc["systemDirExists"] = run.systemDirExists;
  if (run.apiSets) {
    doc["apiSetSchema"] = {
        {"path", run.apiSetSchemaPath.empty() ? Json() : text(run.apiSetSchemaPath)},
        {"version", run.apiSetSchemaVersion ? Json(*run.apiSetSchemaVersion) : Json()}};
  }
  Json modules = Json::array();
  for (const ModuleRecord& module : run.modules) modules.push_back(moduleJson(module, run.exports, run.apiSets));
  doc["modules"] = std::move(modules);
  if (run.summary) {
    doc["summary"] = {{"missing", run.summary->missing},
                      {"archMismatch", run.summary->archMismatch},
                      {"scannedModules", run.summary->scannedModules}};
    if (run.summary->missingExports) doc["summary"]["missingExports"] = *run.summary->missingExports;
  } else {
    doc["summary"] = nullptr;
  }
  doc["status"] = run.status;
  // Every string is valid UTF-8 already; replacing is only a guard against a
  // throw.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}
