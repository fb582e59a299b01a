#include "app/export_check.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "image/api_set_file.h"
#include "image/import_names.h"
#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "platform/text.h"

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

bool namedEarlier(EarlierFunctions& earlier, const std::vector<pe::ImportedFunction>& functions,
                  const std::string& nameText, size_t at) {
  for (; earlier.gathered < at; ++earlier.gathered) {
    const pe::ImportedFunction& function = functions[earlier.gathered];
    if (function.byOrdinal) {
      earlier.ordinals.insert(function.ordinal);
    } else {
      earlier.names.insert(pe::importedName(nameText, function));
    }
  }
  const pe::ImportedFunction& function = functions[at];
  return function.byOrdinal ? earlier.ordinals.count(function.ordinal) > 0
                            : earlier.names.count(pe::importedName(nameText, function)) > 0;
}

// Where the module a forwarder of `exporter` names lies, found as the walk
// finds an imported name: with --api-sets a contract the schema holds is
// its host (chosen for `exporter`, the module that forwards, as the loader
// chooses); without it an API-set name is not checked (null).
LocatedModule* forwardModule(ExportCheckContext& context, const std::string& module, const FileRecord& exporter) {
  const std::string folded = pe::asciiLower(module);
  if (context.apiSets && context.apiSchema != nullptr && mayNameApiSet(folded)) {
    // The host may depend on the forwarding module: not kept by name.
    const std::wstring path = unpackPath(*exporter.path);
    std::wstring host;
    const pe::ApiSetAnswer answer =
        resolveContract(*context.apiSchema, platform::utf8ToWide(module), path.substr(path.find_last_of(L"\\/") + 1), host);
    if (answer == pe::ApiSetAnswer::Host) return &locateHostOnce(context.memo, context.systemDir, host);
    if (answer == pe::ApiSetAnswer::NoHost) return &context.noHost;
  }
  auto known = context.forwardModules.find(module);
  if (known == context.forwardModules.end()) {
    LocatedModule* located = nullptr;
    if (context.apiSets || !isApiSetName(folded))
      located = &locateOnce(context.memo, context.exeDir, module, context.search);
    known = context.forwardModules.emplace(module, located).first;
  }
  return known->second;
}

// Follows the forwarder of entry `index` of `exporter` to a function that is
// there, or says why it is not, naming the step that failed in `missing`.
ForwardProblem followForwarders(ExportCheckContext& context, const FileRecord* exporter, uint32_t index,
                                MissingExportRecord& missing) {
  // Each step of a chain, to stop on a loop; there are at most 32.
  std::pair<const FileRecord*, uint32_t> visited[kMaxForwardSteps + 1];
  size_t steps = 0;
  visited[steps++] = {exporter, index};
  std::optional<std::string_view> forwarder;
  pe::ForwardTarget target;
  auto failed = [&](ForwardProblem problem) {
    // Only a failing chain is reported, so only then is its last step's text made.
    missing.forwardedTo = platform::utf8ToWide(std::string(*forwarder));
    if (!target.module.empty()) missing.forwardModule = platform::utf8ToWide(target.module);
    return problem;
  };
  for (int step = 0; step < kMaxForwardSteps; ++step) {
    forwarder = pe::forwarderOf(exportTableOf(*exporter), index);
    if (!forwarder) return ForwardProblem::None;
    target = pe::ForwardTarget{};
    if (!pe::parseForwarder(*forwarder, target)) return failed(ForwardProblem::NotExported);
    LocatedModule* const module = forwardModule(context, target.module, *exporter);
    if (module == nullptr) return ForwardProblem::None;  // an API set: not checked
    LocatedModule& located = *module;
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

std::vector<MissingExportRecord> missingFunctions(ExportCheckContext& context, const FileRecord& exporter,
                                                  const pe::ModuleFunctions& imported,
                                                  const std::string& nameText) {
  std::vector<MissingExportRecord> missing;
  const pe::ExportTable& table = exportTableOf(exporter);
  const std::vector<pe::ImportedFunction>& functions = imported.functions;
  EarlierFunctions earlier;
  for (size_t i = 0; i < functions.size(); ++i) {
    const pe::ImportedFunction& function = functions[i];
    const std::string_view name = pe::importedName(nameText, function);
    uint32_t index = 0;
    const bool found = pe::findExportedFunction(table, function, name, index);
    // Most functions are exported there and not forwarded.
    if (found && !pe::isForwarded(table, index)) continue;
    MissingExportRecord entry;
    if (found) {
      entry.forwardProblem = followForwarders(context, &exporter, index, entry);
      if (entry.forwardProblem == ForwardProblem::None) continue;
    }
    if (namedEarlier(earlier, functions, nameText, i)) continue;
    if (function.byOrdinal) {
      entry.ordinal = function.ordinal;
    } else {
      entry.name = platform::utf8ToWide(std::string(name));
    }
    entry.delayLoad = i >= imported.firstDelayLoad;
    missing.push_back(std::move(entry));
  }
  return missing;
}

void checkFoundModule(ExportCheckRun& run, ExportCheckContext& context, const std::string& foldedName,
                      LocatedModule& located, ImportRecord& entry) {
  auto imported = run.importerFunctions.byModule.find(foldedName);
  if (imported == run.importerFunctions.byModule.end()) return;
  const FileRecord& exporter = inspectOnce(context.memo, located, true);
  if (exporter.mapError || exporter.machine != run.importerMachine) return;
  // A table that could not be read is checked as an empty one, as ever; the
  // report says why.
  if (exporter.exportStatus != pe::ReadStatus::Read && exporter.exportStatus != pe::ReadStatus::Absent)
    entry.unreadExportTable = exporter.exportStatus;
  entry.missingExports = missingFunctions(context, exporter, imported->second, run.importerFunctions.nameText);
  run.missingCount += entry.missingExports.size();
}
