// The report's lines, one writer each. Values arrive ready to print; the
// writers add the fixed text around them, and show every control character
// of a path, name or version as '?'.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/report_log.h"
#include "report/run_record.h"

// A line's wording in parts, so that the report and the page say the same:
// the report joins the parts (outside text shown as above), the page marks
// each kind up its own way.
enum class LinePartKind {
  Fixed,    // our own words (and numbers, machine names)
  Label,    // the line's label: [FOUND], [SKIP], [MOD]
  Alert,    // a problem's label: [MISSING], [ERR], [ARCH-MISMATCH vs EXE]
  Name,     // the module or function the line is about
  Located,  // where a module was found
  Setting,  // a file the run was set up with (the system directory, the schema)
  Outside,  // any other text from outside
};
struct LinePart {
  LinePartKind kind;
  std::wstring text;
};
using LineParts = std::vector<LinePart>;

// The line as the report writes it, without its indent and line end.
std::wstring lineText(const LineParts& parts);

// The parts of the lines the page shows too; each writer below writes them.
LineParts notFoundLineParts();
LineParts folderNotFoundLineParts();
LineParts moduleLineParts(const std::wstring& modulePath, const std::wstring& machineText);
LineParts mapErrorLineParts(const std::wstring& modulePath, uint32_t errorCode);
LineParts skipLineParts(const std::wstring& name);
// `apiSetHost`: a contract found through no host; empty when the schema
// gives it none.
LineParts missingLineParts(const std::wstring& name, const std::optional<std::wstring>& apiSetHost = std::nullopt);
LineParts foundLineParts(const std::wstring& name, const std::wstring& locatedPath, const std::wstring& version,
                         const std::wstring& machineText, bool mismatch, bool apiSet = false,
                         const std::wstring& assembly = std::wstring());
LineParts summaryLineParts(int32_t missing, int32_t archMismatch, uint64_t scannedModules,
                           std::optional<uint64_t> missingExports, std::optional<uint64_t> roots = std::nullopt);
LineParts systemDirNoteLineParts(const std::wstring& systemDir);
LineParts apiSetSchemaNoteLineParts(const std::wstring& schemaPath);
LineParts noteLineParts(const std::wstring& text);
// Under a found line with --exports: the module's export table, which the
// check took as exporting nothing, and why it cannot be read.
LineParts exportTableNoteLineParts(const std::wstring& name, pe::ReadStatus status);
LineParts missingExportLineParts(const MissingExportRecord& missing);

void writeBannerLine(ReportLog& log, const std::wstring& timestamp);
void writeTargetLine(ReportLog& log, const std::wstring& targetPath);
void writeNotFoundLine(ReportLog& log);
void writeDirectoryLine(ReportLog& log, const std::wstring& exeDir);
void writeExeMachineLine(ReportLog& log, const std::wstring& machineText);
void writeModuleLine(ReportLog& log, const std::wstring& modulePath, const std::wstring& machineText);
void writeMapErrorLine(ReportLog& log, const std::wstring& modulePath, uint32_t errorCode);
void writeSkipLine(ReportLog& log, const std::wstring& name);
void writeMissingLine(ReportLog& log, const std::wstring& name);
// `version` may be empty; `mismatch` adds the machine-mismatch tag; `apiSet`
// marks a contract found through its host.
void writeFoundLine(ReportLog& log, const std::wstring& name, const std::wstring& locatedPath,
                    const std::wstring& version, const std::wstring& machineText, bool mismatch,
                    bool apiSet = false, const std::wstring& assembly = std::wstring());
// `missingExports` is given by runs that check exports only.
void writeSummaryLine(ReportLog& log, int32_t missing, int32_t archMismatch, uint64_t scannedModules,
                      std::optional<uint64_t> missingExports = std::nullopt);
void writeEndLine(ReportLog& log);

// Lines of runs with options only.
void writeOptionsLine(ReportLog& log, const std::wstring& optionsText);
// A --system-dir that gives no usable directory: `systemDir` is the absolute
// path that does not exist, or empty when the path was empty or too long.
void writeSystemDirNoteLine(ReportLog& log, const std::wstring& systemDir);
// --api-sets: the schema file that could not be read (empty: there is no
// system directory to hold one).
void writeApiSetSchemaNoteLine(ReportLog& log, const std::wstring& schemaPath);
// --api-sets: a contract whose host is not in the system directory, or
// (`host` empty) one the schema gives no host.
void writeApiSetMissingLine(ReportLog& log, const std::wstring& name, const std::wstring& host);
// A note of --loader (the system directory serving a 32-bit target, no
// KnownDLLs list, a manifest that cannot be read) or of a run over a folder
// (what it could not list or read): "[NOTE] " and the text, shown as outside
// text is.
void writeNoteLine(ReportLog& log, const std::wstring& text);
// --loader: an assembly a module's manifest needs that is not there ("NAME
// VERSION ARCH").
void writeMissingAssemblyLine(ReportLog& log, const std::wstring& identity);
// A run over a folder.
void writeFolderNotFoundLine(ReportLog& log);
void writeRootLine(ReportLog& log, const std::wstring& rootPath);
// A plugin root's search: `host` (empty: none in the folder), then the
// folders searched before the system directory.
void writePluginRuleLine(ReportLog& log, const std::wstring& host, const std::vector<std::wstring>& dirs);
void writeModuleMachineLine(ReportLog& log, const std::wstring& machineText);
void writeOtherMachineLine(ReportLog& log, const std::wstring& machineText);
void writeHostLine(ReportLog& log, const std::wstring& name);
void writeFolderSummaryLine(ReportLog& log, int32_t missing, int32_t archMismatch, uint64_t scannedModules,
                            std::optional<uint64_t> missingExports, uint64_t roots);

// An imported function the found module above it does not provide.
void writeMissingExportLine(ReportLog& log, const MissingExportRecord& missing);
// --exports: the export table of the found module `name` above it could not
// be read, and why: the part `status` names.
void writeExportTableNoteLine(ReportLog& log, const std::wstring& name, pe::ReadStatus status);
// That part and why it cannot be read, as the note shows it.
std::wstring unreadTableText(pe::ReadStatus status);
