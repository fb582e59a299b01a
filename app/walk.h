// The dependency walk: scans the target and every module found under its
// directory, each once, and reports what each imports.
#pragma once

#include <string>

#include "app/system_profile.h"
#include "locate/module_search.h"
#include "report/report_log.h"
#include "report/run_record.h"

// Writes the walk's lines, from the EXE machine line to the end line, and
// returns 1 when anything was missing, of another machine than the target's,
// or not readable as an image (a map error, or a found file without a
// machine), else 0. With `record`, also keeps what the lines say there.
// With `checkExports`, also reports each imported function a found module
// does not provide, and returns 1 when there is one. With `apiSets`, first
// reads the system directory's API-set schema (or says it cannot), and
// resolves each API-set name through it. With `profile`, the profile stands
// for the system directory, its schema for the directory's. With `loader`,
// every name is located as Windows' loader locates it (see LoaderRun).
int walkDependencies(const std::wstring& targetPath, const std::wstring& exeDir, ReportLog& log,
                     const ModuleSearch& search = {}, RunRecord* record = nullptr, bool checkExports = false,
                     bool apiSets = false, const SystemProfile* profile = nullptr, struct LoaderRun* loader = nullptr);
