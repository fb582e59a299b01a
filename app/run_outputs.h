// Where a run's documents go besides the report (the JSON document): to
// standard output, or to a file. No document destroys what it did not make:
// a file of the run (the log, the target, a module it read) is refused, a
// FIFO or a device is written to as it is, and a regular file is replaced
// whole, in one step, keeping its permissions, by a file written beside it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/document_sink.h"
#include "platform/file_identity.h"
#include "platform/output_file.h"
#include "report/run_record.h"

// True when `path` is a file beginning with "MZ": an executable image, onto
// which no report or document may be written.
bool isImageFile(const std::wstring& path);

// True when `path` would reach a DOS device where the platform reserves their
// names (LOG "aux.log" is the serial port on Windows). A final component
// "NUL" alone stays what it always meant: output thrown away.
bool namesDeviceUnawares(const std::wstring& path);

struct DocumentOutput {
  std::wstring option;     // the option that asked for it, for messages
  std::wstring path;       // as given; "-": standard output
  std::wstring finalPath;  // the file replaced: where a link leads
  std::wstring temporaryPath;  // empty: written to directly (a FIFO, a device)
  platform::OutputFile file;
};

// Readies `path` before the run, so that a document that cannot be written
// is known before anything else is written. `runFiles` are files the document
// must not replace (the log, the target). False with `error` set to a line
// for standard error when refused.
bool openDocumentOutput(const std::wstring& option, const std::wstring& path,
                        const std::vector<platform::FileIdentity>& runFiles, DocumentOutput& out,
                        std::wstring& error);

// True when two documents, each going to a file, would end in one: the file
// both replace, or the one both would create, however their paths spell it.
bool documentsShareAFile(const DocumentOutput& a, const DocumentOutput& b);

// False, with `error` set, when what is now at the document's path is one of
// `runFiles` or of the files `record` names (the modules the run read): the
// document is then dropped. Called once the log is open, and again at the end.
bool documentSpareRunFiles(const DocumentOutput& out, const std::vector<platform::FileIdentity>& runFiles,
                           const RunRecord* record, std::wstring& error);

using platform::DocumentSink;
// Writes a whole document to the sink it is given; false when the sink refused.
using DocumentWriter = std::function<bool(const DocumentSink& sink)>;

// Writes the document `write` makes and puts it in place; false, with
// `error` set, when it could not be (the temporary file is then gone).
bool finishDocumentOutput(DocumentOutput& out, const DocumentWriter& write, std::wstring& error);

// Drops a document that will not be written.
void abandonDocumentOutput(DocumentOutput& out);
