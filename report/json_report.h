// The run as one JSON document, for scripts. The README describes its
// schema; a change to it that a reader could trip over raises "schema".
#pragma once

#include <string>

#include "report/run_record.h"

constexpr int kJsonSchema = 1;

// UTF-8, ending in a line feed.
std::string runJson(const RunRecord& run, const std::string& toolVersion);
