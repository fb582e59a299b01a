#include "report/report_lines.h"

#include "platform/text.h"

namespace {

// Outside text as every line shows it: the templates' own line breaks are
// the only ones in a report.
using platform::shownText;

std::wstring decimal(uint64_t value) {
  std::wstring digits;
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

std::wstring signedDecimal(int32_t value) {
  if (value >= 0) return decimal(static_cast<uint64_t>(value));
  return L"-" + decimal(static_cast<uint64_t>(-static_cast<int64_t>(value)));
}

}  // namespace

void writeBannerLine(ReportLog& log, const std::wstring& timestamp) {
  writeText(log, L"\n[" + timestamp + L"] ===== tavrenik =====\n");
}

void writeTargetLine(ReportLog& log, const std::wstring& targetPath) {
  writeText(log, L"Target: " + shownText(targetPath) + L"\n");
}

void writeNotFoundLine(ReportLog& log) { writeText(log, L"[ERR] EXE not found\n"); }

void writeDirectoryLine(ReportLog& log, const std::wstring& exeDir) {
  writeText(log, L"ExeDir: " + shownText(exeDir) + L"\n");
}

void writeExeMachineLine(ReportLog& log, const std::wstring& machineText) {
  writeText(log, L"EXE Machine: " + machineText + L"\n");
}

void writeModuleLine(ReportLog& log, const std::wstring& modulePath, const std::wstring& machineText) {
  writeText(log, L"\n[MOD] " + shownText(modulePath) + L" (Machine " + machineText + L")\n");
}

void writeMapErrorLine(ReportLog& log, const std::wstring& modulePath, uint32_t errorCode) {
  writeText(log, L"[ERR] cannot map: " + shownText(modulePath) + L" gle=" + decimal(errorCode) + L"\n");
}

void writeSkipLine(ReportLog& log, const std::wstring& name) {
  writeText(log, L"  [SKIP] " + shownText(name) + L" (api-set)\n");
}

void writeMissingLine(ReportLog& log, const std::wstring& name) {
  writeText(log, L"  [MISSING] " + shownText(name) + L"\n");
}

void writeFoundLine(ReportLog& log, const std::wstring& name, const std::wstring& locatedPath,
                    const std::wstring& version, const std::wstring& machineText, bool mismatch,
                    bool apiSet, const std::wstring& assembly) {
  std::wstring line = L"  [FOUND] " + shownText(name) + L" -> " + shownText(locatedPath);
  if (!version.empty()) line += L" (ver " + shownText(version) + L")";
  line += L" (Machine " + machineText + L")";
  if (apiSet) line += L" (api-set)";
  if (!assembly.empty()) line += L" (assembly " + shownText(assembly) + L")";
  if (mismatch) line += L"  [ARCH-MISMATCH vs EXE]";
  writeText(log, line + L"\n");
}

namespace {

std::wstring summaryText(int32_t missing, int32_t archMismatch, uint64_t scannedModules,
                         std::optional<uint64_t> missingExports) {
  std::wstring line = L"\nSummary: missing=" + signedDecimal(missing) + L" archMismatch=" +
                      signedDecimal(archMismatch) + L" scannedModules=" + decimal(scannedModules);
  if (missingExports) line += L" missingExports=" + decimal(*missingExports);
  return line;
}

}  // namespace

void writeSummaryLine(ReportLog& log, int32_t missing, int32_t archMismatch, uint64_t scannedModules,
                      std::optional<uint64_t> missingExports) {
  writeText(log, summaryText(missing, archMismatch, scannedModules, missingExports) + L"\n");
}

void writeFolderSummaryLine(ReportLog& log, int32_t missing, int32_t archMismatch, uint64_t scannedModules,
                            std::optional<uint64_t> missingExports, uint64_t roots) {
  writeText(log, summaryText(missing, archMismatch, scannedModules, missingExports) + L" roots=" + decimal(roots) +
                     L"\n");
}

void writeFolderNotFoundLine(ReportLog& log) { writeText(log, L"[ERR] folder not found\n"); }


void writeRootLine(ReportLog& log, const std::wstring& rootPath) {
  writeText(log, L"\nRoot: " + shownText(rootPath) + L"\n");
}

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
  if (systemDir.empty()) {
    writeText(log, L"[NOTE] no system directory: the path is empty or longer than 259 characters\n");
  } else {
    writeText(log, L"[NOTE] system directory not found: " + shownText(systemDir) + L"\n");
  }
}

void writeApiSetSchemaNoteLine(ReportLog& log, const std::wstring& schemaPath) {
  writeText(log, L"[NOTE] no API-set schema: " + shownText(schemaPath.empty() ? L"apisetschema.dll" : schemaPath) + L"\n");
}

void writeApiSetMissingLine(ReportLog& log, const std::wstring& name, const std::wstring& host) {
  const std::wstring tag = host.empty() ? L" (api-set without host)" : L" (api-set -> " + shownText(host) + L")";
  writeText(log, L"  [MISSING] " + shownText(name) + tag + L"\n");
}

void writeNoteLine(ReportLog& log, const std::wstring& text) {
  writeText(log, L"[NOTE] " + shownText(text) + L"\n");
}

void writeMissingAssemblyLine(ReportLog& log, const std::wstring& identity) {
  writeText(log, L"  [MISSING] <assembly " + shownText(identity) + L">\n");
}

void writeMissingExportLine(ReportLog& log, const MissingExportRecord& missing) {
  std::wstring line = missing.ordinal ? L"    [MISSING-ORDINAL] " + decimal(*missing.ordinal)
                                      : L"    [MISSING-EXPORT] " + shownText(missing.name);
  if (missing.delayLoad) line += L" (delay-load)";
  switch (missing.forwardProblem) {
    case ForwardProblem::None:
      break;
    case ForwardProblem::ModuleMissing:
      line += L" (forwarded to " + shownText(missing.forwardedTo) + L": " + shownText(missing.forwardModule) + L" missing)";
      break;
    case ForwardProblem::NotExported:
      line += L" (forwarded to " + shownText(missing.forwardedTo) + L": not exported)";
      break;
    case ForwardProblem::Loop:
      line += L" (forward loop)";
      break;
  }
  writeText(log, line + L"\n");
}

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
  writeText(log, L"  [NOTE] export table of " + shownText(name) + L" cannot be read: " + unreadTableText(status) + L"\n");
}
