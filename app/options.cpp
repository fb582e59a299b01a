/*
 * Parses the command line against one table of options, which also yields the help text.
 * parseCommandLine hands each leading "--" argument to applyOption. applyOption finds the
 * argument's table entry, refuses a repeat, and records either a flag or the next argument as a
 * value through the entry's member pointer. Reported options are also kept in the order given. The
 * remaining arguments become operands, and conflicting combinations are then checked, reporting
 * only the first one found.
 */
#include "app/options.h"

namespace {

bool beginsWithDashes(const std::wstring& argument) { return argument.starts_with(L"--"); }

// Takes the value of `option` at arguments[next]; a missing value, or one that
// looks like another option, is an error.
bool takeValue(const std::vector<std::wstring>& arguments, size_t& next, const std::wstring& option,
               std::wstring& value, std::wstring& error) {
  // A value that begins with "--" is refused, so "--json --stdout" reports a missing value rather
  // than naming a file "--stdout".
  if (next >= arguments.size() || beginsWithDashes(arguments[next])) {
    error = L"option " + option + L" needs a value";
    return false;
  }
  // Advances next past the value, so parsing resumes with the argument after it.
  value = arguments[next++];
  return true;
}

// Each entry fills either flag or value, and only value entries have a non-empty valueName;
// applyOption chooses between them by whether flag is null.
constexpr OptionEntry kOptions[] = {
    {L"--help", L"", L"print this text and exit", &Options::help, nullptr, false},
    {L"--version", L"", L"print the version and exit", &Options::version, nullptr, false},
    {L"--system-dir", L"DIR", L"use DIR as the system directory (Windows' default search keeps its own: add --clean)",
     nullptr, &Options::systemDir, true},
    {L"--clean", L"", L"search only the EXE and system directories (not program folder, current directory, PATH)",
     &Options::clean, nullptr, true},
    {L"--exports", L"", L"also check that every imported function and ordinal is exported", &Options::exports,
     nullptr, true},
    {L"--api-sets", L"",
     L"resolve API-set names through the system directory's apisetschema.dll, which\n"
     L"describes that directory's Windows, and look for each host there",
     &Options::apiSets, nullptr, true},
    {L"--loader", L"",
     L"locate modules as Windows' loader does: API sets, side-by-side assemblies,\n"
     L"KnownDLLs, then the EXE, system and Windows folders (implies --api-sets)",
     &Options::loader, nullptr, true},
    {L"--folder", L"",
     L"TARGET is a folder: check every image under it in one report, walking from\n"
     L"every EXE and every DLL nothing there imports (a plugin)",
     &Options::folder, nullptr, true},
    {L"--stdout", L"", L"write the report to standard output, not to a log (give no LOG)",
     &Options::toStandardOutput, nullptr, false},
    {L"--json", L"FILE", L"also write the run as JSON to FILE (\"-\": standard output; not with --stdout)", nullptr,
     &Options::jsonFile, false},
    {L"--html", L"FILE", L"also write the run as one self-contained HTML page to FILE (not \"-\")", nullptr,
     &Options::htmlFile, false},
    {L"--profile", L"FILE",
     L"check against the system profile FILE in place of a system directory\n"
     L"(implies --clean; not with --system-dir)",
     nullptr, &Options::profile, true},
    {L"--save-profile", L"FILE",
     L"capture the system directory (or --system-dir DIR) as a profile in FILE,\n"
     L"gzip-compressed when FILE ends in .gz; no TARGET, no LOG",
     nullptr, &Options::saveProfile, false},
};

// Applies one option; false with `error` set when it is unknown, repeated or
// lacks its value.
bool applyOption(const std::vector<std::wstring>& arguments, size_t& next, Options& options,
                 std::wstring& error) {
  // The name is consumed first, leaving next at the value's index for takeValue.
  const std::wstring option = arguments[next++];
  const OptionEntry* entry = nullptr;
  // The whole argument must match exactly and with the same case, so "--Clean" or "--clean=1" is
  // unknown.
  for (const OptionEntry& candidate : kOptions) {
    if (option == candidate.name) entry = &candidate;
  }
  if (entry == nullptr) {
    error = L"unknown option: " + option;
    return false;
  }
  // A value option counts as given once its optional holds anything, even an empty string, so
  // "--json "" --json x" is a repeat.
  const bool given = entry->flag != nullptr ? options.*entry->flag : (options.*entry->value).has_value();
  if (given) {
    error = L"option given twice: " + option;
    return false;
  }
  if (entry->flag != nullptr) {
    options.*entry->flag = true;
    if (entry->reported) options.reportedArguments.push_back(option);
    return true;
  }
  std::wstring value;
  if (!takeValue(arguments, next, option, value, error)) return false;
  // Value options are reported as name, space and value, as in "--system-dir C:\W".
  if (entry->reported) options.reportedArguments.push_back(option + L" " + value);
  options.*entry->value = std::move(value);
  return true;
}

// The option's help lines: its name and value, then its text from the 21st
// column (further out when the name is longer), each further line indented
// to that column too.
std::wstring helpLines(const OptionEntry& entry) {
  constexpr size_t kTextColumn = 20;
  std::wstring lines = L"  " + std::wstring(entry.name);
  if (*entry.valueName != L'\0') lines += L" " + std::wstring(entry.valueName);
  // Pads to column 20 while two spaces still fit: "  --system-dir DIR" is 18 characters and gets 2
  // spaces, while "  --save-profile FILE" is 21 characters and also gets 2, so its text starts at
  // column 23.
  lines.append(lines.size() + 2 <= kTextColumn ? kTextColumn - lines.size() : 2, L' ');
  for (const wchar_t* text = entry.help; *text != L'\0'; ++text) {
    lines += *text;
    // Continuation lines are indented to column 20 only, not to where a longer name pushed the
    // first line.
    if (*text == L'\n') lines.append(kTextColumn, L' ');
  }
  return lines + L"\n";
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::wstring>& arguments) {
  CommandLine line;
  size_t next = 0;
  // Options end at the first argument without leading dashes, or just after "--" alone; every
  // later argument is an operand, even one that starts with dashes.
  while (next < arguments.size() && beginsWithDashes(arguments[next])) {
    line.anyOption = true;
    if (arguments[next] == L"--") {
      ++next;
      break;
    }
    // On a bad option the line is returned with no operands and the later options unread.
    if (!applyOption(arguments, next, line.options, line.error)) return line;
  }
  line.operands.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());

  Options& options = line.options;
  // Applied before any check, so everything below sees apiSets set whenever loader is.
  if (options.loader) options.apiSets = true;
  // Help and version skip every check below, so "--help" needs no TARGET and "--help --stdout
  // --json x" is accepted.
  if (options.help || options.version) return line;
  if (options.saveProfile) {
    // A capture reads the system directory in effect and nothing else.
    if (options.profile || options.clean || options.exports || options.apiSets || options.loader ||
        options.folder || options.toStandardOutput || options.jsonFile || options.htmlFile) {
      line.error = L"--save-profile takes no other option but --system-dir";
    } else if (!line.operands.empty()) {
      line.error = L"--save-profile takes no TARGET or LOG: " + line.operands[0];
    }
    return line;
  }
  if (options.profile && options.systemDir) {
    line.error = L"--profile cannot be combined with --system-dir";
  } else if (options.toStandardOutput && options.jsonFile) {
    line.error = L"--json cannot be combined with --stdout";
  } else if (options.htmlFile == L"-") {
    // A page is for opening, not for a pipe; "-" would be a file of that name.
    line.error = L"--html needs a file name, not \"-\"";
  } else if (options.htmlFile && options.htmlFile == options.jsonFile) {
    line.error = L"--json and --html name the same file: " + *options.htmlFile;
  } else if (line.operands.empty()) {
    line.error = L"no TARGET given";
  } else if (options.toStandardOutput && line.operands.size() >= 2) {
    line.error = L"--stdout writes no log, but LOG was given: " + line.operands[1];
  }
  return line;
}

std::wstring reportedOptionsText(const Options& options) {
  std::wstring text;
  for (const std::wstring& argument : options.reportedArguments) {
    // Joined with single spaces in the order given; with no reported option the text is empty.
    if (!text.empty()) text += L' ';
    text += argument;
  }
  return text;
}

std::wstring optionsUsageLine() { return L"usage: tavrenik [OPTIONS] [--] TARGET [LOG]\n"; }

std::span<const OptionEntry> optionTable() { return kOptions; }

// The option lines come from the same table the parser uses, in table order.
std::wstring helpText(const std::wstring& defaultLog) {
  std::wstring options;
  for (const OptionEntry& entry : kOptions) options += helpLines(entry);
  return optionsUsageLine() +
         L"       tavrenik --save-profile FILE [--system-dir DIR]\n"
         L"\n"
         L"Checks that the DLLs a Windows x64 program imports can be found, with its machine type,\n"
         L"and appends a report to LOG (default: " + defaultLog + L").\n"
         L"\n"
         L"Options (before TARGET; \"--\" ends them):\n" +
         options +
         L"\n"
         L"Exit status: 0 everything found, 1 something missing or of another machine type,\n"
         L"2 bad command line or profile, 3 the log or another output could not be written,\n"
         L"4 TARGET is not an existing file (with --folder: not a folder).\n";
}
