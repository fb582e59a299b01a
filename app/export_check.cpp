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

// Follows the forwarder of entry `index` of `exporter` to a function that is
// there, or says why it is not, naming the step that failed in `missing`.
ForwardProblem followForwarders(ExportCheckContext& context, const FileRecord* exporter, uint32_t index,
                                MissingExportRecord& missing) {
  // Each step of a chain, to stop on a loop; there are at most 32.
  std::pair<const FileRecord*, uint32_t> visited[kMaxForwardSteps + 1];
  size_t steps = 0;
  visited[steps++] = {exporter, index};
  const std::string* forwarder = nullptr;
  pe::ForwardTarget target;
  auto failed = [&](ForwardProblem problem) {
    // Only a failing chain is reported, so only then is its last step's text made.
    missing.forwardedTo = utf8ToWide(*forwarder);
    if (!target.module.empty()) missing.forwardModule = utf8ToWide(target.module);
    return problem;
  };
  for (int step = 0; step < kMaxForwardSteps; ++step) {
    forwarder = pe::forwarderOf(exportTableOf(*exporter), index);
    if (forwarder == nullptr) return ForwardProblem::None;
    target = pe::ForwardTarget{};
    if (!pe::parseForwarder(*forwarder, target)) return failed(ForwardProblem::NotExported);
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
    if (exporter->mapError || !pe::findExportedFunction(exportTableOf(*exporter), target.function, target.name, index))
      return failed(ForwardProblem::NotExported);
    const std::pair<const FileRecord*, uint32_t> at{exporter, index};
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
  std::vector<pe::ImportedFunction> functions;
  functions.reserve(256);  // most tables hold fewer: one allocation serves them all
  pe::forEachImportDescriptor(view, headers, [&](const pe::WalkedDescriptor& walked) {
    // A module name no path could hold is never found, so its functions are
    // never checked: at most that much of it is read.
    if (!walked.nameComplete || walked.name.empty()) return;
    functions.clear();
    pe::readImportedFunctions(view, headers, walked.table, walked.descriptor, functions, imported.nameText, budget);
    if (functions.empty()) return;
    // Most modules name each module in one descriptor: the list is made to
    // fit it, and grows as a vector grows when another adds to it.
    std::vector<CheckedFunction>& into = imported.byModule[pe::asciiLower(walked.name)];
    if (into.empty()) into.reserve(functions.size());
    for (const pe::ImportedFunction& function : functions)
      into.push_back({function, walked.table == pe::ImportTable::Delayed});
  });
}

std::vector<MissingExportRecord> missingFunctions(ExportCheckContext& context, const FileRecord& exporter,
                                                  const std::vector<CheckedFunction>& functions,
                                                  const std::string& nameText) {
  std::vector<MissingExportRecord> missing;
  const pe::ExportTable& table = exportTableOf(exporter);
  EarlierFunctions earlier;
  for (size_t i = 0; i < functions.size(); ++i) {
    const CheckedFunction& checked = functions[i];
    const std::string_view name = pe::importedName(nameText, checked.function);
    uint32_t index = 0;
    const bool found = pe::findExportedFunction(table, checked.function, name, index);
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
  const FileRecord& exporter = inspectOnce(context.memo, located, true);
  if (exporter.mapError || exporter.machine != run.importerMachine) return {};
  std::vector<MissingExportRecord> missing =
      missingFunctions(context, exporter, imported->second, run.importerFunctions.nameText);
  run.missingCount += missing.size();
  return missing;
}
