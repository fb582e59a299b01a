#include "app/export_check.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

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
                  ImporterFunctions& imported, pe::FunctionReadBudget& budget) {
  const uint32_t directoryIndex =
      table == pe::ImportTable::Ordinary ? pe::kImportDirectory : pe::kDelayImportDirectory;
  pe::DataDirectory directory;
  if (!pe::findDataDirectory(view, headers, directoryIndex, directory)) return;
  pe::ImportDescriptor descriptor;
  std::vector<pe::ImportedFunction> functions;
  functions.reserve(256);  // most tables hold fewer: one allocation serves them all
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
    pe::readImportedFunctions(view, headers, table, descriptor, functions, imported.nameText, budget);
    if (functions.empty()) continue;
    // Grown as a vector grows, not reserved to fit: many descriptors may add
    // to one module's list.
    std::vector<CheckedFunction>& into = imported.byModule[pe::asciiLower(name)];
    for (const pe::ImportedFunction& function : functions)
      into.push_back({function, table == pe::ImportTable::Delayed});
  }
}

// The functions of a list met before a given one. A function named twice
// (by an ordinary and a delay-load descriptor, say) is checked and reported
// at its first place only; since most lists miss nothing, the sets are
// filled only when a function is missing, up to that function.
struct EarlierFunctions {
  std::unordered_set<std::string_view> names;
  std::unordered_set<uint16_t> ordinals;
  size_t gathered = 0;  // functions before this one are in the sets
};

bool namedEarlier(EarlierFunctions& earlier, const std::vector<CheckedFunction>& functions,
                  const std::string& nameText, size_t at) {
  for (; earlier.gathered < at; ++earlier.gathered) {
    const pe::ImportedFunction& function = functions[earlier.gathered].function;
    if (function.byOrdinal) {
      earlier.ordinals.insert(function.ordinal);
    } else {
      earlier.names.insert(pe::importedName(nameText, function));
    }
  }
  const pe::ImportedFunction& function = functions[at].function;
  return function.byOrdinal ? earlier.ordinals.count(function.ordinal) > 0
                            : earlier.names.count(pe::importedName(nameText, function)) > 0;
}

struct ForwardTarget {
  std::string module;  // ".dll" added when it has no extension
  pe::ImportedFunction function;
  std::string_view name;  // by name: in the forwarder's text
};

// "OTHER.Function" or "OTHER.#ordinal"; the module name may itself hold
// dots, so the function begins after the last one.
bool parseForwarder(const std::string& text, ForwardTarget& target) {
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size()) return false;
  target.module = text.substr(0, dot);
  if (target.module.find('.') == std::string::npos) target.module += ".dll";
  const std::string_view function = std::string_view(text).substr(dot + 1);
  if (function[0] != '#') {
    target.name = function;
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

// `name` is the function's name when it is imported by name.
bool findFunction(const pe::ExportTable& table, const pe::ImportedFunction& function, std::string_view name,
                  uint32_t& index) {
  bool found = function.byOrdinal ? pe::findExportedOrdinal(table, function.ordinal, index)
                                  : pe::findExportedName(table, name, function.hint, index);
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
    if (!exporter->mapped || !findFunction(exportTableOf(*exporter), target.function, target.name, index))
      return failed(ForwardProblem::NotExported);
    const std::pair<const InspectedFile*, uint32_t> at{exporter, index};
    if (std::find(visited, visited + steps, at) != visited + steps) return failed(ForwardProblem::Loop);
    visited[steps++] = at;
  }
  return failed(ForwardProblem::Loop);
}

}  // namespace

void collectImportedFunctions(const pe::ImageView& view, ImporterFunctions& imported) {
  pe::Headers headers;
  if (view.base == nullptr || !pe::parseHeaders(view, headers)) return;
  pe::FunctionReadBudget budget = pe::functionReadBudget(view);
  collectTable(view, headers, pe::ImportTable::Ordinary, imported, budget);
  collectTable(view, headers, pe::ImportTable::Delayed, imported, budget);
}

std::vector<MissingExportRecord> missingFunctions(ExportCheckContext& context, const InspectedFile& exporter,
                                                  const std::vector<CheckedFunction>& functions,
                                                  const std::string& nameText) {
  std::vector<MissingExportRecord> missing;
  const pe::ExportTable& table = exportTableOf(exporter);
  EarlierFunctions earlier;
  for (size_t i = 0; i < functions.size(); ++i) {
    const CheckedFunction& checked = functions[i];
    const std::string_view name = pe::importedName(nameText, checked.function);
    uint32_t index = 0;
    const bool found = findFunction(table, checked.function, name, index);
    // Most functions are exported there and not forwarded.
    if (found && pe::forwarderOf(table, index) == nullptr) continue;
    MissingExportRecord entry;
    if (found) {
      entry.forwardProblem = followForwarders(context, &exporter, index, entry);
      if (entry.forwardProblem == ForwardProblem::None) continue;
    }
    if (namedEarlier(earlier, functions, nameText, i)) continue;
    if (checked.function.byOrdinal) {
      entry.ordinal = checked.function.ordinal;
    } else {
      entry.name = utf8ToWide(std::string(name));
    }
    entry.delayLoad = checked.delayLoadOnly;
    missing.push_back(std::move(entry));
  }
  return missing;
}

std::vector<MissingExportRecord> checkFoundModule(ExportCheckRun& run, ExportCheckContext& context,
                                                  const std::string& foldedName, LocatedModule& located) {
  auto imported = run.importerFunctions.byModule.find(foldedName);
  if (imported == run.importerFunctions.byModule.end()) return {};
  const InspectedFile& exporter = inspectOnce(context.memo, located, true);
  if (!exporter.mapped || exporter.machine != run.importerMachine) return {};
  std::vector<MissingExportRecord> missing =
      missingFunctions(context, exporter, imported->second, run.importerFunctions.nameText);
  run.missingCount += missing.size();
  return missing;
}
