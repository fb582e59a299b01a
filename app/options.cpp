#include "app/options.h"

namespace {

bool beginsWithDashes(const std::wstring& argument) { return argument.starts_with(L"--"); }

// Takes the value of `option` at arguments[next]; a missing value, or one that
// looks like another option, is an error.
bool takeValue(const std::vector<std::wstring>& arguments, size_t& next, const std::wstring& option,
               std::wstring& value, std::wstring& error) {
  if (next >= arguments.size() || beginsWithDashes(arguments[next])) {
    error = L"option " + option + L" needs a value";
    return false;
  }
  value = arguments[next++];
  return true;
}

// Applies one option; false with `error` set when it is unknown, repeated or
// lacks its value.
bool applyOption(const std::vector<std::wstring>& arguments, size_t& next, Options& options,
                 std::wstring& error) {
  const std::wstring option = arguments[next++];
  auto once = [&](bool alreadyGiven) {
    if (alreadyGiven) error = L"option given twice: " + option;
    return !alreadyGiven;
  };
  if (option == L"--help") {
    if (!once(options.help)) return false;
    options.help = true;
  } else if (option == L"--version") {
    if (!once(options.version)) return false;
    options.version = true;
  } else if (option == L"--clean") {
    if (!once(options.clean)) return false;
    options.clean = true;
    options.reportedArguments.push_back(option);
  } else if (option == L"--exports") {
    if (!once(options.exports)) return false;
    options.exports = true;
    options.reportedArguments.push_back(option);
  } else if (option == L"--api-sets") {
    if (!once(options.apiSets)) return false;
    options.apiSets = true;
    options.reportedArguments.push_back(option);
  } else if (option == L"--stdout") {
    if (!once(options.toStandardOutput)) return false;
    options.toStandardOutput = true;
  } else if (option == L"--system-dir") {
    std::wstring dir;
    if (!once(options.systemDir.has_value()) || !takeValue(arguments, next, option, dir, error))
      return false;
    options.reportedArguments.push_back(option + L" " + dir);
    options.systemDir = std::move(dir);
  } else if (option == L"--profile" || option == L"--save-profile") {
    std::optional<std::wstring>& given = option == L"--profile" ? options.profile : options.saveProfile;
    std::wstring file;
    if (!once(given.has_value()) || !takeValue(arguments, next, option, file, error)) return false;
    if (option == L"--profile") options.reportedArguments.push_back(option + L" " + file);
    given = std::move(file);
  } else if (option == L"--json") {
    std::wstring file;
    if (!once(options.jsonFile.has_value()) || !takeValue(arguments, next, option, file, error))
      return false;
    options.jsonFile = std::move(file);
  } else if (option == L"--html") {
    std::wstring file;
    if (!once(options.htmlFile.has_value()) || !takeValue(arguments, next, option, file, error))
      return false;
    options.htmlFile = std::move(file);
  } else {
    error = L"unknown option: " + option;
    return false;
  }
  return true;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::wstring>& arguments) {
  CommandLine line;
  size_t next = 0;
  while (next < arguments.size() && beginsWithDashes(arguments[next])) {
    line.anyOption = true;
    if (arguments[next] == L"--") {
      ++next;
      break;
    }
    if (!applyOption(arguments, next, line.options, line.error)) return line;
  }
  line.operands.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());

  const Options& options = line.options;
  if (options.help || options.version) return line;
  if (options.saveProfile) {
    // A capture reads the system directory in effect and nothing else.
    if (options.profile || options.clean || options.exports || options.apiSets || options.toStandardOutput ||
        options.jsonFile || options.htmlFile) {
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
    if (!text.empty()) text += L' ';
    text += argument;
  }
  return text;
}

std::wstring optionsUsageLine() { return L"usage: tavrenik [OPTIONS] [--] TARGET [LOG]\n"; }

std::wstring helpText(const std::wstring& defaultLog) {
  return optionsUsageLine() +
         L"       tavrenik --save-profile FILE [--system-dir DIR]\n"
         L"\n"
         L"Checks that the DLLs a Windows x64 program imports can be found, with its machine type,\n"
         L"and appends a report to LOG (default: " + defaultLog + L").\n"
         L"\n"
         L"Options (before TARGET; \"--\" ends them):\n"
         L"  --help            print this text and exit\n"
         L"  --version         print the version and exit\n"
         L"  --system-dir DIR  use DIR as the system directory (Windows' default search keeps its own: add --clean)\n"
         L"  --clean           search only the EXE and system directories (not program folder, current directory, PATH)\n"
         L"  --exports         also check that every imported function and ordinal is exported\n"
         L"  --api-sets        resolve API-set names through the system directory's apisetschema.dll, which\n"
         L"                    describes that directory's Windows, and look for each host there\n"
         L"  --stdout          write the report to standard output, not to a log (give no LOG)\n"
         L"  --json FILE       also write the run as JSON to FILE (\"-\": standard output; not with --stdout)\n"
         L"  --html FILE       also write the run as one self-contained HTML page to FILE (not \"-\")\n"
         L"  --profile FILE    check against the system profile FILE in place of a system directory\n"
         L"                    (implies --clean; not with --system-dir)\n"
         L"  --save-profile FILE  capture the system directory (or --system-dir DIR) as a profile in FILE,\n"
         L"                    gzip-compressed when FILE ends in .gz; no TARGET, no LOG\n"
         L"\n"
         L"Exit status: 0 everything found, 1 something missing or of another machine type,\n"
         L"2 bad command line or profile, 3 the log or another output could not be written,\n"
         L"4 TARGET is not an existing file.\n";
}
