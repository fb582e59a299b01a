// Where a run's outputs go besides the report: the JSON document, to
// standard output or to a file written beside its final name and renamed
// into place when complete, so that a reader never sees part of one.
#pragma once

#include <string>

#include "platform/output_file.h"

// True when `path` is a file beginning with "MZ": an executable image, onto
// which no report or document may be written.
bool isImageFile(const std::wstring& path);

struct JsonOutput {
  std::wstring path;  // final name; "-": standard output
  std::wstring temporaryPath;
  platform::LogFile file;
};

// Readies `path` before the run, so that a document that cannot be written
// is known before anything else is written. Refuses a directory and an
// executable image.
bool openJsonOutput(const std::wstring& path, JsonOutput& out);

// Writes `document` and puts it in place; false when it could not be (the
// temporary file is then gone).
bool finishJsonOutput(JsonOutput& out, const std::string& document);

// Drops a document that will not be written.
void abandonJsonOutput(JsonOutput& out);
