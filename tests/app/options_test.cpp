/*
 * Checks the command-line parser in three ways. First, a table of argument lists gives, for each
 * list, the operands, error text and reported-options text the parser must produce. Second, one
 * command line sets every option, and the test checks that each field is filled. Third, every
 * entry of the option table must be listed once, shown in the help text with the first line of its
 * own help, and documented in the README table and the man page. Each case calls parseCommandLine
 * on its own, so the cases share no state and their order does not matter.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/temp_dir.h"

namespace {

// One row of the table: the raw arguments and what parseCommandLine must give for them. When error
// is set, only the error is compared; operands and reported go unchecked, whatever they hold.
struct ParseCase {
  std::vector<std::wstring> arguments;
  std::vector<std::wstring> operands;
  std::wstring error;  // empty: parses
  // Compared with reportedOptionsText. In these rows only --clean, --system-dir, --exports,
  // --api-sets and --profile ever appear in it, in the order and spelling given.
  std::wstring reported;  // the "Options:" text
};

TEST(OptionsTest, CommandLines) {
  // Rows that parse come first, grouped by rule, then one row per error text. For example,
  // [--help][--Clean] still fails on the unknown option, even though --help alone needs no target.
  const ParseCase cases[] = {
      // No option: the arguments mean what they always did.
      {{L"app.exe"}, {L"app.exe"}, L"", L""},
      {{L"app.exe", L"out.log", L"--clean", L"x"}, {L"app.exe", L"out.log", L"--clean", L"x"}, L"", L""},
      {{L"-", L"-x"}, {L"-", L"-x"}, L"", L""},
      // "--" ends the options.
      {{L"--", L"--odd.exe", L"out.log"}, {L"--odd.exe", L"out.log"}, L"", L""},
      {{L"--clean", L"--", L"--"}, {L"--"}, L"", L"--clean"},
      // Reported options keep their order and their text as given.
      {{L"--clean", L"--system-dir", L"C:\\Win 10", L"app.exe"}, {L"app.exe"}, L"",
       L"--clean --system-dir C:\\Win 10"},
      {{L"--system-dir", L"sys", L"--clean", L"app.exe", L"out.log"}, {L"app.exe", L"out.log"}, L"",
       L"--system-dir sys --clean"},
      {{L"--system-dir", L"", L"app.exe"}, {L"app.exe"}, L"", L"--system-dir "},
      {{L"--json", L"-", L"app.exe", L"out.log"}, {L"app.exe", L"out.log"}, L"", L""},
      {{L"--html", L"r.html", L"--stdout", L"app.exe"}, {L"app.exe"}, L"", L""},
      {{L"--stdout", L"app.exe"}, {L"app.exe"}, L"", L""},
      {{L"--exports", L"--clean", L"app.exe"}, {L"app.exe"}, L"", L"--exports --clean"},
      {{L"--api-sets", L"--system-dir", L"w7", L"--exports", L"app.exe"}, {L"app.exe"}, L"",
       L"--api-sets --system-dir w7 --exports"},
      // --profile is reported as given; --save-profile runs no check.
      {{L"--exports", L"--profile", L"w10.json.gz", L"app.exe"}, {L"app.exe"}, L"", L"--exports --profile w10.json.gz"},
      {{L"--save-profile", L"w10.json.gz"}, {}, L"", L""},
      {{L"--system-dir", L"sys", L"--save-profile", L"p.json"}, {}, L"", L"--system-dir sys"},
      // --help and --version need no target.
      {{L"--help"}, {}, L"", L""},
      {{L"--version", L"app.exe"}, {L"app.exe"}, L"", L""},
      // Faults.
      {{L"--help", L"--Clean"}, {}, L"unknown option: --Clean", L""},
      {{L"--system-dir=x", L"app.exe"}, {}, L"unknown option: --system-dir=x", L""},
      {{L"--system-dir"}, {}, L"option --system-dir needs a value", L""},
      {{L"--json", L"--stdout", L"app.exe"}, {}, L"option --json needs a value", L""},
      {{L"--clean", L"--clean", L"app.exe"}, {}, L"option given twice: --clean", L""},
      {{L"--exports", L"--exports", L"app.exe"}, {}, L"option given twice: --exports", L""},
      {{L"--api-sets", L"--api-sets", L"app.exe"}, {}, L"option given twice: --api-sets", L""},
      {{L"--json", L"a", L"--json", L"b", L"app.exe"}, {}, L"option given twice: --json", L""},
      {{L"--html", L"a", L"--html", L"b", L"app.exe"}, {}, L"option given twice: --html", L""},
      {{L"--html", L"-", L"app.exe"}, {}, L"--html needs a file name, not \"-\"", L""},
      {{L"--html", L"--json", L"app.exe"}, {}, L"option --html needs a value", L""},
      {{L"--json", L"r", L"--html", L"r", L"app.exe"}, {}, L"--json and --html name the same file: r", L""},
      {{L"--clean"}, {}, L"no TARGET given", L""},
      {{L"--profile", L"p", L"--system-dir", L"s", L"app.exe"}, {}, L"--profile cannot be combined with --system-dir",
       L""},
      {{L"--profile", L"p", L"--profile", L"q", L"app.exe"}, {}, L"option given twice: --profile", L""},
      {{L"--profile", L"--clean", L"app.exe"}, {}, L"option --profile needs a value", L""},
      {{L"--save-profile", L"p", L"app.exe"}, {}, L"--save-profile takes no TARGET or LOG: app.exe", L""},
      {{L"--save-profile", L"p", L"--clean"}, {}, L"--save-profile takes no other option but --system-dir", L""},
      {{L"--save-profile", L"p", L"--profile", L"q"}, {}, L"--save-profile takes no other option but --system-dir",
       L""},
      {{L"--save-profile", L"p", L"--html", L"p.html"}, {}, L"--save-profile takes no other option but --system-dir",
       L""},
      {{L"--"}, {}, L"no TARGET given", L""},
      {{L"--stdout", L"--json", L"-", L"app.exe"}, {L"app.exe"}, L"--json cannot be combined with --stdout", L""},
      {{L"--stdout", L"app.exe", L"out.log"}, {L"app.exe", L"out.log"},
       L"--stdout writes no log, but LOG was given: out.log", L""},
  };
  for (const ParseCase& c : cases) {
    // Brackets around each argument make empty and spaced arguments visible in a failure trace,
    // e.g. [--system-dir][][app.exe].
    std::wstring joined;
    for (const std::wstring& a : c.arguments) joined += L"[" + a + L"]";
    SCOPED_TRACE(testing::Message() << joined);
    CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.error, c.error);
    // A failed parse has nothing more to check.
    if (!c.error.empty()) continue;
    EXPECT_EQ(line.operands, c.operands);
    EXPECT_EQ(reportedOptionsText(line.options), c.reported);
    // anyOption must be true exactly when the first argument starts with "--". So [--][--odd.exe]
    // counts as using options, while [app.exe][out.log][--clean][x] does not, because options
    // after the first operand are operands.
    EXPECT_EQ(line.anyOption, !c.arguments.empty() && c.arguments[0].starts_with(L"--"));
  }
}

// Every option at once parses without error even with no TARGET, as --help allows. --json with a
// file name may sit beside --stdout; the table shows only --json - conflicts with it. A bare
// target then leaves every field unset.
TEST(OptionsTest, ValuesAndFlags) {
  CommandLine line = parseCommandLine({L"--json", L"out.json", L"--system-dir", L"sys", L"--clean",
                                       L"--stdout", L"--help", L"--version", L"--exports", L"--api-sets",
                                       L"--html", L"r.html"});
  ASSERT_EQ(line.error, L"");
  EXPECT_EQ(line.options.jsonFile, L"out.json");
  EXPECT_EQ(line.options.htmlFile, L"r.html");
  EXPECT_EQ(line.options.systemDir, L"sys");
  EXPECT_TRUE(line.options.clean && line.options.toStandardOutput && line.options.help &&
              line.options.version && line.options.exports && line.options.apiSets);

  line = parseCommandLine({L"app.exe"});
  // jsonFile, htmlFile and systemDir are tested for truth like the flags, so each must convert to
  // false when its option was not given.
  EXPECT_FALSE(line.options.jsonFile || line.options.htmlFile || line.options.systemDir || line.options.clean ||
               line.options.toStandardOutput || line.options.help || line.options.version ||
               line.options.exports || line.options.apiSets);
}

// Every option the parser takes has its line in the help text, a row in
// README's table of options and an entry in the man page.
TEST(OptionsTest, EveryOptionHasItsHelpLineAndIsDocumented) {
  // The path passed in must appear in the help text, and the text must open with the usage line.
  const std::wstring help = helpText(L"/home/u/kestrovane-deps.log");
  EXPECT_TRUE(help.starts_with(optionsUsageLine()));
  EXPECT_NE(help.find(L"/home/u/kestrovane-deps.log"), std::wstring::npos);
  const std::string readme = readTestFile(std::filesystem::path(TAVRENIK_SOURCE_DIR) / "README.md");
  const std::string man = readTestFile(std::filesystem::path(TAVRENIK_SOURCE_DIR) / "release" / "tavrenik.1");
  // Both files come from the tree named by TAVRENIK_SOURCE_DIR. An empty read stops the test here
  // instead of failing every search below.
  ASSERT_FALSE(readme.empty() || man.empty());
  std::set<std::wstring> names;
  for (const OptionEntry& entry : optionTable()) {
    const std::wstring name = entry.name;
    const std::wstring value = entry.valueName;
    SCOPED_TRACE(testing::Message() << name);
    EXPECT_TRUE(names.insert(name).second) << "listed twice";
    // A flag entry has no value name and a flag pointer; an entry with a value name has a value
    // pointer and no flag pointer.
    EXPECT_EQ(value.empty(), entry.flag != nullptr);
    EXPECT_EQ(value.empty(), entry.value == nullptr);
    EXPECT_NE(*entry.help, L'\0');
    const std::wstring shown = value.empty() ? name : name + L" " + value;
    // Its line: the name and value, then the first line of its text.
    const size_t line = help.find(L"\n  " + shown + L" ");
    ASSERT_NE(line, std::wstring::npos) << "no help line";
    // line points at the newline, so +3 steps over it and the two spaces, then past the shown
    // form; the padding spaces are skipped to where the help text begins.
    const size_t text = help.find_first_not_of(L' ', line + 3 + shown.size());
    const std::wstring first = std::wstring(entry.help).substr(0, std::wstring(entry.help).find(L'\n'));
    // Only the first line of a multi-line help is compared, and it must end the help line there.
    EXPECT_EQ(help.substr(text, first.size() + 1), first + L"\n");
    // Copied unit by unit into narrow text for the byte searches in README and the man page.
    const std::string ascii(shown.begin(), shown.end());
    EXPECT_NE(readme.find("\n| `" + ascii + "` | "), std::string::npos) << "README";
    std::string roff;
    // roff writes a hyphen as \-, so --clean is looked for as \-\-clean.
    for (wchar_t c : name) roff += c == L'-' ? std::string("\\-") : std::string(1, static_cast<char>(c));
    // A flag is a .B line. An option with a value is a .BI line: the bold name, then the value
    // name in quotes led by a space, so the two stay apart when rendered.
    const std::string manEntry = value.empty() ? ".B " + roff + "\n"
                                               : ".BI " + roff + " \" " + std::string(value.begin(), value.end()) + "\"\n";
    // .TP before the entry makes each option a tagged paragraph.
    EXPECT_NE(man.find("\n.TP\n" + manEntry), std::string::npos) << "man page";
  }
}

}  // namespace
