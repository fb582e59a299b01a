// The page of a run over a whole folder: the folder's verdict first, then
// each root with a problem and its problem lines, then the other roots
// folded away. One file, its style inline, no script.
#pragma once

#include <string>

#include "report/run_record.h"

// UTF-8, LF line ends.
std::string folderHtml(const RunRecord& run, const std::string& toolVersion);
