#include "app/export_check.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "image/header_machine.h"
#include "image/import_names.h"
#include "image/machine.h"
#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "pe/headers.h"
#include "pe/imports.h"
#include "platform/mapped_image.h"

namespace {

// The loader's limit on a chain of forwarders.
constexpr int kMaxForwardSteps = 32;

void collectTable(const pe::ImageView& view, const pe::Headers& headers, pe::ImportTable table,
                  ImportedFunctionsByModule& byModule, uint64_t& nameBytesLeft) {
  const uint32_t directoryIndex =
      table == pe::ImportTable::Ordinary ? pe::kImportDirectory : pe::kDelayImportDirectory;
  pe::DataDirectory directory;
  if (!pe::findDataDirectory(view, headers, directoryIndex, directory)) return;
  pe::ImportDescriptor descriptor;
  std::vector<pe::ImportedFunction> functions;
  for (uint32_t i = 0; pe::readImportDescriptor(view, directory.rva, table, i, descriptor); ++i) {
    // A module name no path could hold is never found, so its functions are
    // never checked: at most that much of it is read.
    std::string name;
    bool complete = false;
    if (!pe::readImageStringPrefix(view, pe::descriptorRva(headers, table, descriptor, descriptor.nameRva),
                                   pe::kMaxModuleNameLength + 1, name, complete) ||
        !complete || name.empty())
      continue;
    functions.clear();
    pe::readImportedFunctions(view, headers, table, descriptor, functions, nameBytesLeft);
    if (functions.empty()) continue;
    std::vector<CheckedFunction>& into = byModule[pe::asciiLower(name)];
    into.reserve(into.size() + functions.size());
    for (pe::ImportedFunction& function : functions)
      into.push_back({std::move(function), table == pe::ImportTable::Delayed});
  }
}

// Keeps the first of each function, so one named by an ordinary descriptor
// is not checked again as a delay-load one.
void dropRepeats(std::vector<CheckedFunction>& functions) {
  std::unordered_set<std::string_view> names;
  std::unordered_set<uint16_t> ordinals;
  names.reserve(functions.size());
  std::vector<bool> first(functions.size());
  for (size_t i = 0; i < functions.size(); ++i) {
    const pe::ImportedFunction& function = functions[i].function;
    first[i] = function.byOrdinal ? ordinals.insert(function.ordinal).second : names.insert(function.name).second;
  }
  size_t kept = 0;
  for (size_t i = 0; i < functions.size(); ++i) {
    if (!first[i]) continue;
    if (kept != i) functions[kept] = std::move(functions[i]);
    ++kept;
  }
  functions.resize(kept);
}

struct ForwardTarget {
  std::string module;  // ".dll" added when it has no extension
  pe::ImportedFunction function;
};

// "OTHER.Function" or "OTHER.#ordinal"; the module name may itself hold
// dots, so the function begins after the last one.
bool parseForwarder(const std::string& text, ForwardTarget& target) {
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) return false;
  target.module = text.substr(0, dot);
  if (target.module.find('.') == std::string::npos) target.module += ".dll";
  const std::string function = text.substr(dot + 1);
  if (function[0] != '#') {
    target.function.name = function;
    return true;
  }
  if (function.size() < 2 || function.size() > 6) return false;
  uint32_t ordinal = 0;
  for (size_t i = 1; i < function.size(); ++i) {
    if (function[i] < '0' || function[i] > '9') return false;
    ordinal = ordinal * 10 + static_cast<uint32_t>(function[i] - '0');
  }
  if (ordinal > 0xFFFF) return false;
  target.function.byOrdinal = true;
  target.function.ordinal = static_cast<uint16_t>(ordinal);
  return true;
}

bool findFunction(const pe::ExportTable& table, const pe::ImportedFunction& function, uint32_t& index) {
  bool found = function.byOrdinal ? pe::findExportedOrdinal(table, function.ordinal, index)
                                  : pe::findExportedName(table, function.name, function.hint, index);
  return found && index < table.addresses.size() && table.addresses[index] != 0;
}

// Follows the forwarder of entry `index` of `exporter` to a function that is
// there, or says why it is not, naming the step that failed in `missing`.
ForwardProblem followForwarders(ExportCheckContext& context, const InspectedFile* exporter, uint32_t index,
                                MissingExportRecord& missing) {
  // Each step of a chain, to stop on a loop; there are at most 32.
  std::pair<const InspectedFile*, uint32_t> visited[kMaxForwardSteps + 1];
  size_t steps = 0;
  visited[steps++] = {exporter, index};
  const std::string* forwarder = nullptr;
  ForwardTarget target;
  auto failed = [&](ForwardProblem problem) {
    // Only a failing chain is reported, so only then is its last step's text made.
    missing.forwardedTo = utf8ToWide(*forwarder);
    if (!target.module.empty()) missing.forwardModule = utf8ToWide(target.module);
    return problem;
  };
  for (int step = 0; step < kMaxForwardSteps; ++step) {
    forwarder = pe::forwarderOf(exportTableOf(*exporter), index);
    if (forwarder == nullptr) return ForwardProblem::None;
    target = ForwardTarget{};
    if (!parseForwarder(*forwarder, target)) return failed(ForwardProblem::NotExported);
    auto known = context.forwardModules.find(target.module);
    if (known == context.forwardModules.end()) {
      LocatedModule* located = nullptr;
      if (!isApiSetName(pe::asciiLower(target.module)))
        located = &locateOnce(context.memo, context.exeDir, target.module, context.search);
      known = context.forwardModules.emplace(target.module, located).first;
    }
    if (known->second == nullptr) return ForwardProblem::None;  // an API set: not checked
    LocatedModule& located = *known->second;
    if (located.packedPath.empty()) return failed(ForwardProblem::ModuleMissing);
    exporter = &inspectOnce(context.memo, located, true);
    if (!exporter->mapped || !findFunction(exportTableOf(*exporter), target.function, index))
      return failed(ForwardProblem::NotExported);
    const std::pair<const InspectedFile*, uint32_t> at{exporter, index};
    if (std::find(visited, visited + steps, at) != visited + steps) return failed(ForwardProblem::Loop);
    visited[steps++] = at;
  }
  return failed(ForwardProblem::Loop);
}

}  // namespace

void collectImportedFunctions(const pe::ImageView& view, ImportedFunctionsByModule& byModule) {
  pe::Headers headers;
  if (view.base == nullptr || !pe::parseHeaders(view, headers)) return;
  uint64_t nameBytesLeft = pe::nameByteBudget(view);
  collectTable(view, headers, pe::ImportTable::Ordinary, byModule, nameBytesLeft);
  collectTable(view, headers, pe::ImportTable::Delayed, byModule, nameBytesLeft);
  for (auto& [module, functions] : byModule) dropRepeats(functions);
}

std::vector<MissingExportRecord> missingFunctions(ExportCheckContext& context, const InspectedFile& exporter,
                                                  const std::vector<CheckedFunction>& functions) {
  std::vector<MissingExportRecord> missing;
  for (const CheckedFunction& checked : functions) {
    MissingExportRecord entry;
    uint32_t index = 0;
    if (findFunction(exportTableOf(exporter), checked.function, index)) {
      entry.forwardProblem = followForwarders(context, &exporter, index, entry);
      if (entry.forwardProblem == ForwardProblem::None) continue;
    }
    if (checked.function.byOrdinal) {
      entry.ordinal = checked.function.ordinal;
    } else {
      entry.name = utf8ToWide(checked.function.name);
    }
    entry.delayLoad = checked.delayLoadOnly;
    missing.push_back(std::move(entry));
  }
  return missing;
}

std::vector<MissingExportRecord> checkFoundModule(ExportCheckRun& run, ExportCheckContext& context,
                                                  const std::string& foldedName, LocatedModule& located) {
  auto imported = run.importerFunctions.find(foldedName);
  if (imported == run.importerFunctions.end()) return {};
  const InspectedFile& exporter = inspectOnce(context.memo, located, true);
  if (!exporter.mapped || exporter.machine != run.importerMachine) return {};
  std::vector<MissingExportRecord> missing = missingFunctions(context, exporter, imported->second);
  run.missingCount += missing.size();
  return missing;
}
