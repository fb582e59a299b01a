// The run as one HTML page for people: the verdict in words, the summary with
// a link to each problem, and the modules as a tree. One file, its style and
// script inline, asking for nothing else; readable with scripts off.
#pragma once

#include <string>
#include <string_view>

#include "report/run_record.h"

// UTF-8, LF line ends.
std::string runHtml(const RunRecord& run, const std::string& toolVersion);

// The page's verdict: "every dependency found", "will not start: 2 modules
// missing, 1 of another machine type", ...
std::wstring runVerdict(const RunRecord& run);

// Text from outside (a path, a name) as a page shows it, every character
// HTML gives a meaning to written as a reference.
std::string htmlText(std::wstring_view outside);
