// The command line: options first, then TARGET, LOG and whatever follows.
// An argument beginning with "--" before TARGET is an option; "--" alone ends
// the options. Without options the arguments mean what they always have.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

struct Options {
  bool help = false;
  bool version = false;
  std::optional<std::wstring> systemDir;  // as given
  bool clean = false;
  bool toStandardOutput = false;
  std::optional<std::wstring> jsonFile;  // "-": standard output
  std::optional<std::wstring> htmlFile;  // a file only
  bool exports = false;
  bool apiSets = false;
  bool loader = false;  // --loader: Windows' loader's search; implies apiSets
  bool folder = false;  // --folder: TARGET is a folder, every image under it checked
  std::optional<std::wstring> profile;      // --profile FILE, as given
  std::optional<std::wstring> saveProfile;  // --save-profile FILE: no check is run
  // The options that change what the report says, as given and in their
  // order, for the report's "Options:" line: --system-dir DIR, --clean,
  // --exports, --api-sets, --loader, --profile FILE, --folder.
  std::vector<std::wstring> reportedArguments;
};

// One option as the parser takes it and the help text shows it. Both come
// from optionTable(), so an option cannot be parsed without a help line.
struct OptionEntry {
  const wchar_t* name;       // "--clean"
  const wchar_t* valueName;  // "DIR", "FILE"; empty: the option takes no value
  const wchar_t* help;       // one line, or several separated by '\n'
  // Where the parser records it: a flag set, or the value given.
  bool Options::*flag;
  std::optional<std::wstring> Options::*value;
  bool reported;  // shown on the report's "Options:" line
};

// Every option, in the help text's order.
std::span<const OptionEntry> optionTable();

struct CommandLine {
  Options options;
  bool anyOption = false;  // "--" alone counts too
  std::vector<std::wstring> operands;  // TARGET, LOG, then arguments nobody reads
  std::wstring error;  // one line naming what is wrong; empty when the line is sound
};

// `arguments` leaves out the program name.
CommandLine parseCommandLine(const std::vector<std::wstring>& arguments);

// The text after "Options: ", or empty when no reported option is in effect.
std::wstring reportedOptionsText(const Options& options);

// The usage line of a run with options, and the --help text; both end in a
// line feed. `defaultLog` is named in the help text.
std::wstring optionsUsageLine();
std::wstring helpText(const std::wstring& defaultLog);
