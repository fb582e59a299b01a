// A run over a whole program folder: every image under it, checked from each
// of its roots by that root's rule, in one report.
#pragma once

#include <string>

#include "app/options.h"
#include "locate/module_search.h"
#include "profile/model.h"
#include "report/report_log.h"
#include "report/run_record.h"

// Writes the report from the line after the target line to the end line,
// and returns the run's status: 0 when every root's walk would give 0, 1
// when any finds a problem, 4 when `dir` (absolute) is not a folder.
int reportFolderRun(const std::wstring& dir, const Options& options, const ModuleSearch& search,
                    SystemProfile* profile, ReportLog& log, RunRecord* record);
