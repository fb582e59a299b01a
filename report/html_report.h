// The run as one HTML page for people: the verdict in words, the summary with
// a link to each problem, and the modules as a tree. One file, its style and
// script inline, asking for nothing else; readable with scripts off.
#pragma once

#include <string>

#include "platform/document_sink.h"
#include "report/run_record.h"

// Writes the page, UTF-8 with LF line ends, to `sink` in pieces: the page is
// never held whole. False when the sink refused a piece.
bool writeRunHtml(const RunRecord& run, const std::string& toolVersion, const platform::DocumentSink& sink);

// The whole page as one text.
std::string runHtml(const RunRecord& run, const std::string& toolVersion);

// The page's verdict: "every dependency found", "will not start: 2 modules
// missing, 1 of another machine type", ...
std::wstring runVerdict(const RunRecord& run);
