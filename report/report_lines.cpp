/*
 * Builds every report line as a list of typed parts, so the text log and the HTML pages say the
 * same words. The *LineParts functions return the parts, lineText joins them for the log, and the
 * write* functions add indentation and a line feed and hand the result to writeText. Fixed, Label
 * and Alert parts are the tool's own words; Outside, Name, Located and Setting parts carry text
 * from files and go through shownText when joined. Several write functions build simple lines
 * directly and apply shownText themselves. unreadTableText is shared with the JSON document's
 * export-table note.
 */
#include "report/report_lines.h"

#include "platform/text.h"

namespace {

// Outside text as every line shows it: the templates' own line breaks are
// the only ones in a report.
using platform::shownText;

// Digits are prepended one at a time, least significant first: 305 gives "5", "05", "305". The
// do-while makes 0 give "0" rather than an empty text.
std::wstring decimal(uint64_t value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

// Negating in 64 bits keeps the most negative value in range: -2147483648 becomes 2147483648 as an
// int64, which a 32-bit negation could not hold.
std::wstring signedDecimal(int32_t value) {
  if (value >= 0) return decimal(static_cast<uint64_t>(value));
  return L"-" + decimal(static_cast<uint64_t>(-static_cast<int64_t>(value)));
}

}  // namespace

std::wstring lineText(const LineParts& parts) {
  std::wstring line;
  for (const LinePart& part : parts) {
    // Only the tool's own kinds are copied as written; every other kind, whatever its markup, is
    // outside text and passes through shownText.
    const bool ours = part.kind == LinePartKind::Fixed || part.kind == LinePartKind::Label ||
                      part.kind == LinePartKind::Alert;
    line += ours ? part.text : shownText(part.text);
  }
  return line;
}

LineParts notFoundLineParts() { return {{LinePartKind::Alert, L"[ERR]"}, {LinePartKind::Fixed, L" EXE not found"}}; }

LineParts folderNotFoundLineParts() {
  return {{LinePartKind::Alert, L"[ERR]"}, {LinePartKind::Fixed, L" folder not found"}};
}

// The machine text is joined into a Fixed part, so it is copied as given; the path is Outside, so
// lineHtml gives it no element of its own.
LineParts moduleLineParts(const std::wstring& modulePath, const std::wstring& machineText) {
  return {{LinePartKind::Label, L"[MOD]"},
          {LinePartKind::Fixed, L" "},
          {LinePartKind::Outside, modulePath},
          {LinePartKind::Fixed, L" (Machine " + machineText + L")"}};
}

// The code is written in decimal after "gle=", e.g. 5 gives "gle=5".
LineParts mapErrorLineParts(const std::wstring& modulePath, uint32_t errorCode) {
  return {{LinePartKind::Alert, L"[ERR]"},
          {LinePartKind::Fixed, L" cannot map: "},
          {LinePartKind::Outside, modulePath},
          {LinePartKind::Fixed, L" gle=" + decimal(errorCode)}};
}

LineParts skipLineParts(const std::wstring& name) {
  return {{LinePartKind::Label, L"[SKIP]"},
          {LinePartKind::Fixed, L" "},
          {LinePartKind::Name, name},
          {LinePartKind::Fixed, L" (api-set)"}};
}

// Three forms: with no host the line is the plain one; an empty host gives "(api-set without
// host)"; any other host is shown as outside text, e.g. "[MISSING] x (api-set -> y)".
// writeApiSetMissingLine always passes a host, so it gets one of the last two.
LineParts missingLineParts(const std::wstring& name, const std::optional<std::wstring>& apiSetHost) {
  LineParts parts{{LinePartKind::Alert, L"[MISSING]"}, {LinePartKind::Fixed, L" "}, {LinePartKind::Name, name}};
  if (!apiSetHost) return parts;
  if (apiSetHost->empty()) {
    parts.push_back({LinePartKind::Fixed, L" (api-set without host)"});
  } else {
    parts.push_back({LinePartKind::Fixed, L" (api-set -> "});
    parts.push_back({LinePartKind::Outside, *apiSetHost});
    parts.push_back({LinePartKind::Fixed, L")"});
  }
  return parts;
}

// Parts come in a fixed order: name, arrow, where it was found, then the optional version, the
// machine, the api-set mark, the assembly, and last the mismatch alert after two spaces. E.g. a
// module found with no version and a mismatch gives "[FOUND] a -> p (Machine m)  [ARCH-MISMATCH vs
// EXE]".
LineParts foundLineParts(const std::wstring& name, const std::wstring& locatedPath, const std::wstring& version,
                         const std::wstring& machineText, bool mismatch, bool apiSet, const std::wstring& assembly) {
  LineParts parts{{LinePartKind::Label, L"[FOUND]"},
                  {LinePartKind::Fixed, L" "},
                  {LinePartKind::Name, name},
                  {LinePartKind::Fixed, L" -> "},
                  {LinePartKind::Located, locatedPath}};
  if (!version.empty()) {
    parts.push_back({LinePartKind::Fixed, L" (ver "});
    parts.push_back({LinePartKind::Outside, version});
    parts.push_back({LinePartKind::Fixed, L")"});
  }
  parts.push_back({LinePartKind::Fixed, L" (Machine " + machineText + L")"});
  if (apiSet) parts.push_back({LinePartKind::Fixed, L" (api-set)"});
  if (!assembly.empty()) {
    parts.push_back({LinePartKind::Fixed, L" (assembly "});
    parts.push_back({LinePartKind::Outside, assembly});
    parts.push_back({LinePartKind::Fixed, L")"});
  }
  if (mismatch) {
    parts.push_back({LinePartKind::Fixed, L"  "});
    parts.push_back({LinePartKind::Alert, L"[ARCH-MISMATCH vs EXE]"});
  }
  return parts;
}

// The whole line is one Fixed part, since every value in it is a number the tool formats. The
// signed counts go through signedDecimal; missingExports and roots are appended only when given,
// and writeSummaryLine never gives roots. E.g. 2, 1, 14 and nothing else give "Summary: missing=2
// archMismatch=1 scannedModules=14".
LineParts summaryLineParts(int32_t missing, int32_t archMismatch, uint64_t scannedModules,
                           std::optional<uint64_t> missingExports, std::optional<uint64_t> roots) {
  std::wstring line = L"Summary: missing=" + signedDecimal(missing) + L" archMismatch=" +
                      signedDecimal(archMismatch) + L" scannedModules=" + decimal(scannedModules);
  if (missingExports) line += L" missingExports=" + decimal(*missingExports);
  if (roots) line += L" roots=" + decimal(*roots);
  return {{LinePartKind::Fixed, line}};
}

// An empty path gives a note with no path part; any other path is a Setting part, which lineHtml
// puts in a code element.
LineParts systemDirNoteLineParts(const std::wstring& systemDir) {
  if (systemDir.empty())
    return {{LinePartKind::Fixed, L"[NOTE] no system directory: the path is empty or longer than 259 characters"}};
  return {{LinePartKind::Fixed, L"[NOTE] system directory not found: "}, {LinePartKind::Setting, systemDir}};
}

// An empty schema path names the default file, apisetschema.dll, instead.
LineParts apiSetSchemaNoteLineParts(const std::wstring& schemaPath) {
  return {{LinePartKind::Fixed, L"[NOTE] no API-set schema: "},
          {LinePartKind::Setting, schemaPath.empty() ? L"apisetschema.dll" : schemaPath}};
}

LineParts exportTableNoteLineParts(const std::wstring& name, pe::ReadStatus status) {
  return {{LinePartKind::Label, L"[NOTE]"},
          {LinePartKind::Fixed, L" export table of "},
          {LinePartKind::Name, name},
          {LinePartKind::Fixed, L" cannot be read: " + unreadTableText(status)}};
}

LineParts noteLineParts(const std::wstring& text) {
  return {{LinePartKind::Fixed, L"[NOTE] "}, {LinePartKind::Outside, text}};
}

// An ordinal, when set, is shown instead of the name. Forward problems add different detail: a
// missing module names both the forward target and that module, a target that is not exported
// names only the target, and a loop names neither.
LineParts missingExportLineParts(const MissingExportRecord& missing) {
  LineParts parts;
  if (missing.ordinal) {
    parts = {{LinePartKind::Alert, L"[MISSING-ORDINAL]"}, {LinePartKind::Fixed, L" " + decimal(*missing.ordinal)}};
  } else {
    parts = {{LinePartKind::Alert, L"[MISSING-EXPORT]"}, {LinePartKind::Fixed, L" "}, {LinePartKind::Name, missing.name}};
  }
  if (missing.delayLoad) parts.push_back({LinePartKind::Fixed, L" (delay-load)"});
  switch (missing.forwardProblem) {
    case ForwardProblem::None:
      break;
    case ForwardProblem::ModuleMissing:
      parts.push_back({LinePartKind::Fixed, L" (forwarded to "});
      parts.push_back({LinePartKind::Outside, missing.forwardedTo});
      parts.push_back({LinePartKind::Fixed, L": "});
      parts.push_back({LinePartKind::Outside, missing.forwardModule});
      parts.push_back({LinePartKind::Fixed, L" missing)"});
      break;
    case ForwardProblem::NotExported:
      parts.push_back({LinePartKind::Fixed, L" (forwarded to "});
      parts.push_back({LinePartKind::Outside, missing.forwardedTo});
      parts.push_back({LinePartKind::Fixed, L": not exported)"});
      break;
    case ForwardProblem::Loop:
      parts.push_back({LinePartKind::Fixed, L" (forward loop)"});
      break;
  }
  return parts;
}

// The banner begins with a line feed, so it stands apart from whatever the log holds before it.
void writeBannerLine(ReportLog& log, const std::wstring& timestamp) {
  writeText(log, L"\n[" + timestamp + L"] ===== tavrenik =====\n");
}

void writeTargetLine(ReportLog& log, const std::wstring& targetPath) {
  writeText(log, L"Target: " + shownText(targetPath) + L"\n");
}

void writeNotFoundLine(ReportLog& log) { writeText(log, lineText(notFoundLineParts()) + L"\n"); }

void writeDirectoryLine(ReportLog& log, const std::wstring& exeDir) {
  writeText(log, L"ExeDir: " + shownText(exeDir) + L"\n");
}

void writeExeMachineLine(ReportLog& log, const std::wstring& machineText) {
  writeText(log, L"EXE Machine: " + machineText + L"\n");
}

// Lines are nested by indentation: a module line follows a blank line, import-level lines (found,
// missing, skipped, host, missing assembly, export-table notes) are indented two spaces, and
// missing-export lines four.
void writeModuleLine(ReportLog& log, const std::wstring& modulePath, const std::wstring& machineText) {
  writeText(log, L"\n" + lineText(moduleLineParts(modulePath, machineText)) + L"\n");
}

void writeMapErrorLine(ReportLog& log, const std::wstring& modulePath, uint32_t errorCode) {
  writeText(log, lineText(mapErrorLineParts(modulePath, errorCode)) + L"\n");
}

void writeSkipLine(ReportLog& log, const std::wstring& name) {
  writeText(log, L"  " + lineText(skipLineParts(name)) + L"\n");
}

void writeMissingLine(ReportLog& log, const std::wstring& name) {
  writeText(log, L"  " + lineText(missingLineParts(name)) + L"\n");
}

void writeFoundLine(ReportLog& log, const std::wstring& name, const std::wstring& locatedPath,
                    const std::wstring& version, const std::wstring& machineText, bool mismatch,
                    bool apiSet, const std::wstring& assembly) {
  writeText(log, L"  " + lineText(foundLineParts(name, locatedPath, version, machineText, mismatch, apiSet, assembly)) +
                     L"\n");
}

void writeSummaryLine(ReportLog& log, int32_t missing, int32_t archMismatch, uint64_t scannedModules,
                      std::optional<uint64_t> missingExports) {
  writeText(log, L"\n" + lineText(summaryLineParts(missing, archMismatch, scannedModules, missingExports)) + L"\n");
}

void writeFolderSummaryLine(ReportLog& log, int32_t missing, int32_t archMismatch, uint64_t scannedModules,
                            std::optional<uint64_t> missingExports, uint64_t roots) {
  writeText(log,
            L"\n" + lineText(summaryLineParts(missing, archMismatch, scannedModules, missingExports, roots)) + L"\n");
}

void writeFolderNotFoundLine(ReportLog& log) { writeText(log, lineText(folderNotFoundLineParts()) + L"\n"); }

void writeRootLine(ReportLog& log, const std::wstring& rootPath) {
  writeText(log, L"\nRoot: " + shownText(rootPath) + L"\n");
}

// Each directory is followed by ", " and the system directory always closes the list: no host and
// directories A and B give "Plugin, no host in the folder: searched in A, B, then the system
// directory"; no directories give "searched in then the system directory".
void writePluginRuleLine(ReportLog& log, const std::wstring& host, const std::vector<std::wstring>& dirs) {
  std::wstring line = host.empty() ? L"Plugin, no host in the folder: searched in "
                                   : L"Plugin of " + shownText(host) + L": searched in ";
  for (const std::wstring& dir : dirs) line += shownText(dir) + L", ";
  writeText(log, line + L"then the system directory\n");
}

void writeModuleMachineLine(ReportLog& log, const std::wstring& machineText) {
  writeText(log, L"Module Machine: " + machineText + L"\n");
}

void writeOtherMachineLine(ReportLog& log, const std::wstring& machineText) {
  writeText(log, L"[NOTE] machine " + machineText + L": not x64, listed and not checked\n");
}

void writeHostLine(ReportLog& log, const std::wstring& name) {
  writeText(log, L"  [HOST] " + shownText(name) + L" (the program that loads this module)\n");
}

void writeEndLine(ReportLog& log) { writeText(log, L"===== end tavrenik =====\n"); }

void writeOptionsLine(ReportLog& log, const std::wstring& optionsText) {
  writeText(log, L"Options: " + shownText(optionsText) + L"\n");
}

void writeSystemDirNoteLine(ReportLog& log, const std::wstring& systemDir) {
  writeText(log, lineText(systemDirNoteLineParts(systemDir)) + L"\n");
}

void writeApiSetSchemaNoteLine(ReportLog& log, const std::wstring& schemaPath) {
  writeText(log, lineText(apiSetSchemaNoteLineParts(schemaPath)) + L"\n");
}

void writeApiSetMissingLine(ReportLog& log, const std::wstring& name, const std::wstring& host) {
  writeText(log, L"  " + lineText(missingLineParts(name, host)) + L"\n");
}

void writeNoteLine(ReportLog& log, const std::wstring& text) {
  writeText(log, lineText(noteLineParts(text)) + L"\n");
}

// Assembly identities are written directly, not as parts, inside angle brackets.
void writeMissingAssemblyLine(ReportLog& log, const std::wstring& identity) {
  writeText(log, L"  [MISSING] <assembly " + shownText(identity) + L">\n");
}

void writeMissingExportLine(ReportLog& log, const MissingExportRecord& missing) {
  writeText(log, L"    " + lineText(missingExportLineParts(missing)) + L"\n");
}

// The text begins with the status name from pe::readStatusName, widened one char per character,
// then a reason: Headers and ExportNames have their own, every other status the generic one about
// the image's bytes.
std::wstring unreadTableText(pe::ReadStatus status) {
  const std::string table = pe::readStatusName(status);
  std::wstring text(table.begin(), table.end());
  switch (status) {
    case pe::ReadStatus::Headers:
      return text + L": the optional header cannot be read";
    case pe::ReadStatus::ExportNames:
      return text + L": a name or forwarder text is not within the image's bytes, or the texts are more than it could hold";
    default:
      return text + L": not within the image's bytes";
  }
}

void writeExportTableNoteLine(ReportLog& log, const std::wstring& name, pe::ReadStatus status) {
  writeText(log, L"  " + lineText(exportTableNoteLineParts(name, status)) + L"\n");
}
