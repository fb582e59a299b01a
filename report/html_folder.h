// The page of a run over a whole folder: the folder's verdict first, then
// each root with a problem and its problem lines, then the other roots
// folded away. One file, its style inline, no script.
#pragma once

#include <string>

#include "platform/document_sink.h"
#include "report/run_record.h"

// Writes the page, UTF-8 with LF line ends, to `sink` in pieces.
bool writeFolderHtml(const RunRecord& run, const std::string& toolVersion, const platform::DocumentSink& sink);
