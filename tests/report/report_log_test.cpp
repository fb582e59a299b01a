/*
 * Tests the report log: timestamp text, the narrowing of wide text to bytes with CRLF line ends,
 * the fixed template of each report line, and when the bytes reach the file. Most tests go through
 * reportOf, which opens a log in a fresh test directory, lets a lambda write, closes it, and
 * returns the file's bytes for an exact comparison. The buffering tests read the file while the
 * log is still open, and the move test watches which holder's destruction writes the report out.
 */
#include "report/report_log.h"

#include <gtest/gtest.h>

#include "report/report_lines.h"
#include "tests/support/temp_dir.h"

namespace {

// Takes a plain function pointer, so only captureless lambdas fit; the close result is not checked
// here, so a failed write-out shows up only as bytes missing from the returned text.
std::string reportOf(void (*write)(ReportLog&)) {
  std::filesystem::path path = makeTestDir() / "report.log";
  ReportLog log;
  EXPECT_TRUE(openReportLog(path.wstring(), log));
  write(log);
  closeReportLog(log);
  return readTestFile(path);
}

// Each field after the year is padded to two digits, and milliseconds to three, while a five-digit
// year is printed whole; the 23 characters of "2025-01-05 09:03:07.045" fix the length of
// timestampNow's text.
TEST(ReportLog, TimestampFieldsAreZeroFilled) {
  EXPECT_EQ(formatTimestamp({2025, 1, 5, 9, 3, 7, 45}), L"2025-01-05 09:03:07.045");
  EXPECT_EQ(formatTimestamp({12345, 12, 31, 23, 59, 59, 999}), L"12345-12-31 23:59:59.999");
  EXPECT_EQ(timestampNow().size(), 23u);
}

// Traced: U+00E9 becomes the single byte 0xE9, U+0436 and U+4E2D become one '?' each, each LF
// becomes CRLF, and U+00FF becomes 0xFF; the NUL is appended as a character on both sides, so it
// is kept as a byte.
TEST(ReportLog, EncodesLatinOneAsBytesAndOtherCharactersAsQuestionMarks) {
  std::string bytes = reportOf([](ReportLog& log) {
    writeText(log, std::wstring(L"caf\u00e9 \u0436\u4e2d end\n") + wchar_t{0} + L"\u00ff\n");
  });
  EXPECT_EQ(bytes, std::string("caf\xE9 ?? end\r\n") + '\0' + "\xFF\r\n");
}

// Banner, summary and module lines start with a blank line, dependency lines are indented two
// spaces, an empty version leaves out "(ver ...)", and a true last argument adds the mismatch
// marker; the summary keeps a negative count and the full 64-bit maximum as written.
TEST(ReportLog, LinesFollowTheirTemplates) {
  std::string bytes = reportOf([](ReportLog& log) {
    writeBannerLine(log, L"2025-01-05 09:03:07.045");
    writeTargetLine(log, L"C:\\Apps\\demo.exe");
    writeDirectoryLine(log, L"C:\\Apps");
    writeExeMachineLine(log, L"x64");
    writeModuleLine(log, L"C:\\Apps\\demo.exe", L"x64");
    writeSkipLine(log, L"API-MS-Win-Core-Synch-L1-2-0.dll");
    writeFoundLine(log, L"KERNEL32.dll", L"C:\\W\\KERNEL32.dll", L"10.0.1.5", L"x64", false);
    writeFoundLine(log, L"engine.dll", L"C:\\Apps\\engine.dll", L"", L"x86", true);
    writeMissingLine(log, L"codec.dll");
    writeMapErrorLine(log, L"C:\\Apps\\broken.dll", 4294967295u);
    writeSummaryLine(log, 1000, -1, 18446744073709551615ull);
    writeEndLine(log);
    writeNotFoundLine(log);
  });
  EXPECT_EQ(bytes,
            "\r\n[2025-01-05 09:03:07.045] ===== tavrenik =====\r\n"
            "Target: C:\\Apps\\demo.exe\r\n"
            "ExeDir: C:\\Apps\r\n"
            "EXE Machine: x64\r\n"
            "\r\n[MOD] C:\\Apps\\demo.exe (Machine x64)\r\n"
            "  [SKIP] API-MS-Win-Core-Synch-L1-2-0.dll (api-set)\r\n"
            "  [FOUND] KERNEL32.dll -> C:\\W\\KERNEL32.dll (ver 10.0.1.5) (Machine x64)\r\n"
            "  [FOUND] engine.dll -> C:\\Apps\\engine.dll (Machine x86)  [ARCH-MISMATCH vs EXE]\r\n"
            "  [MISSING] codec.dll\r\n"
            "[ERR] cannot map: C:\\Apps\\broken.dll gle=4294967295\r\n"
            "\r\nSummary: missing=1000 archMismatch=-1 scannedModules=18446744073709551615\r\n"
            "===== end tavrenik =====\r\n"
            "[ERR] EXE not found\r\n");
}

// Only the templates break lines: a control character in a path, name or
// version is '?', U+0080..U+00FF keep their byte.
const wchar_t kOutsideText[] = L"a\r\nb\tc\x1B\x7F\x01\u0085\u00A0d";

TEST(ReportLog, OutsideTextCannotBreakALine) {
  // Per character of kOutsideText: CR, LF, tab, ESC, DEL and U+0001 each give '?', while U+0085
  // and U+00A0 keep their bytes; the literal is split after "\xA0" so 'd' is not read as another
  // hex digit.
  const std::string shown = "a??b?c???\x85\xA0" "d";
  std::string bytes = reportOf([](ReportLog& log) {
    const std::wstring text = kOutsideText;
    writeTargetLine(log, text);
    writeDirectoryLine(log, text);
    writeModuleLine(log, text, L"x64");
    writeMapErrorLine(log, text, 2);
    writeSkipLine(log, text);
    writeMissingLine(log, text);
    writeFoundLine(log, text, text, text, L"x64", false);
    writeOptionsLine(log, L"--system-dir " + text);
    writeSystemDirNoteLine(log, text);
    // A forward problem of ModuleMissing prints the export, its forward target and the module, on
    // a line indented four spaces.
    MissingExportRecord missing;
    missing.name = text;
    missing.forwardProblem = ForwardProblem::ModuleMissing;
    missing.forwardedTo = text;
    missing.forwardModule = text;
    writeMissingExportLine(log, missing);
  });
  EXPECT_EQ(bytes, "Target: " + shown + "\r\nExeDir: " + shown + "\r\n\r\n[MOD] " + shown +
                       " (Machine x64)\r\n[ERR] cannot map: " + shown + " gle=2\r\n  [SKIP] " +
                       shown + " (api-set)\r\n  [MISSING] " + shown + "\r\n  [FOUND] " + shown +
                       " -> " + shown + " (ver " + shown + ") (Machine x64)\r\nOptions: --system-dir " +
                       shown + "\r\n[NOTE] system directory not found: " + shown + "\r\n    [MISSING-EXPORT] " +
                       shown + " (forwarded to " + shown + ": " + shown + " missing)\r\n");
}

// One '?' per character beyond U+00FF on both builds: a character beyond
// U+FFFF is one wchar_t on Linux and a surrogate pair on Windows.
TEST(ReportLog, OneQuestionMarkPerCharacterBeyondLatin1) {
  std::string bytes = reportOf([](ReportLog& log) {
    const std::wstring face = sizeof(wchar_t) == 2
                                  ? std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}
                                  : std::wstring(1, static_cast<wchar_t>(0x1F600));
    writeMissingLine(log, L"a" + face + L"\u0100" + face + face + L"\u00E9");
  });
  EXPECT_EQ(bytes, "  [MISSING] a????\xE9\r\n");
}

// Nothing reaches the log before the run closes it, however long the report:
// what outgrows the buffer waits in a scratch file.
TEST(ReportLog, HoldsTheWholeReportUntilClosed) {
  std::filesystem::path path = makeTestDir() / "report.log";
  // Seeded so the test can show the earlier bytes stay and the report is added after them.
  writeTestFile(path, "earlier\n");
  ReportLog log;
  ASSERT_TRUE(openReportLog(path.wstring(), log));
  // No newline in "held" or "tail", so the expected bytes carry no CRLF for them.
  writeText(log, L"held");
  EXPECT_EQ(readTestFile(path), "earlier\n");
  for (int i = 0; i < 3; ++i) writeText(log, std::wstring(kReportBufferSize, L'x'));
  EXPECT_EQ(readTestFile(path), "earlier\n");
  writeText(log, L"tail");
  EXPECT_TRUE(closeReportLog(log));
  EXPECT_EQ(readTestFile(path), "earlier\nheld" + std::string(3 * kReportBufferSize, 'x') + "tail");
}

// Lines that straddle the buffer's end: the buffer is written out first, so
// it never grows, and the file still gets every line once and in order.
TEST(ReportLog, ALongReportKeepsItsBufferAndItsOrder) {
  std::filesystem::path path = makeTestDir() / "report.log";
  ReportLog log;
  ASSERT_TRUE(openReportLog(path.wstring(), log));
  // Taken right after opening; the loop writes lines of about fifty bytes until three buffers'
  // worth is queued, so many lines cross the buffer's end.
  const size_t capacity = log.pending.capacity();
  std::string expected;
  for (size_t i = 0; expected.size() < 3 * kReportBufferSize; ++i) {
    std::wstring number = std::to_wstring(i);
    writeText(log, L"  [FOUND] m" + number + L".dll -> /p/m" + number + L".dll (Machine x64)\n");
    // The digits are ASCII, so narrowing each wchar_t to char gives the same bytes the log writes.
    std::string n(number.begin(), number.end());
    expected += "  [FOUND] m" + n + ".dll -> /p/m" + n + ".dll (Machine x64)\r\n";
  }
  EXPECT_EQ(log.pending.capacity(), capacity);
  closeReportLog(log);
  EXPECT_EQ(readTestFile(path), expected);
}

// The last holder writes out and closes; a moved-from log writes nothing.
TEST(ReportLog, WritesOutWhenItsLastHolderGoesOutOfScope) {
  std::filesystem::path path = makeTestDir() / "report.log";
  {
    ReportLog kept;
    {
      ReportLog log;
      ASSERT_TRUE(openReportLog(path.wstring(), log));
      writeText(log, L"first\n");
      // The inner log is moved from here and destroyed at the closing brace, which must write
      // nothing, so the file stays empty until kept goes out of scope.
      kept = std::move(log);
    }
    EXPECT_EQ(readTestFile(path), "");
    writeText(kept, L"second\n");
  }
  EXPECT_EQ(readTestFile(path), "first\r\nsecond\r\n");
}

TEST(ReportLog, CannotOpenADirectoryOrAFileInAMissingDirectory) {
  std::filesystem::path dir = makeTestDir();
  ReportLog log;
  // The same log object is reused after the first failed open; the second path must fail without
  // creating the missing directory.
  EXPECT_FALSE(openReportLog(dir.wstring(), log));
  EXPECT_FALSE(openReportLog((dir / "missing" / "x.log").wstring(), log));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
