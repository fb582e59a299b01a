// What a --loader run keeps besides the walk's own: the loader's search for
// the target's machine, the side-by-side store, the target's activation
// context (the process default) and those of the DLLs that carry their own.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "app/scan_input.h"
#include "locate/loader_search.h"
#include "locate/module_search.h"
#include "locate/side_by_side.h"
#include "profile/model.h"
#include "report/report_log.h"

struct LoaderRun {
  LoaderSearch search;
  SideBySideStore store;
  std::string architecture;  // the target's, as manifests name it
  ActivationContext target;
  std::deque<ActivationContext> modules;  // the DLLs' own, as scanned
};

// Sets `run` up for the target at `targetPath` of machine `exeMachine`, and
// writes its notes: the system directory serving a 32-bit target (or that
// there is none), that there is no KnownDLLs list, and each manifest of
// the target's context that cannot be read.
void prepareLoaderRun(LoaderRun& run, const std::wstring& targetPath, uint16_t exeMachine,
                      const ModuleSearch& search, const SystemProfile* profile, ReportLog& log);

// The context of a scanned DLL's own manifest (resource 2, read with its
// scan), its notes written; null when it has none.
const ActivationContext* moduleContext(LoaderRun& run, const std::wstring& modulePath, const ScanInput& input,
                                       ReportLog& log);

// Where `name` lies in a side-by-side assembly: the importer's own context
// first (null: none), then the target's. Empty when in none.
std::wstring findSideBySide(const LoaderRun& run, const ActivationContext* importer, const std::string& name,
                            std::wstring& assembly);
