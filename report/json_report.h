// The run as one JSON document, for scripts. The README describes its
// schema; a change to it that a reader could trip over raises "schema".
#pragma once

#include <string>

#include "platform/document_sink.h"
#include "report/run_record.h"

constexpr int kJsonSchema = 1;

// Writes the document, UTF-8 ending in a line feed, to `sink` in pieces of
// about 64 KiB, each ending between two whole values: a document may be far
// larger than its report, and is never held whole. False when the sink
// refused a piece.
bool writeRunJson(const RunRecord& run, const std::string& toolVersion, const platform::DocumentSink& sink);

// The whole document as one text.
std::string runJson(const RunRecord& run, const std::string& toolVersion);
