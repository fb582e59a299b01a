// The report log: the text of one run, held in memory and appended to the
// log file whole when the run ends, with the log locked, so that concurrent
// runs sharing a log do not interleave and a run that dies before the end
// leaves nothing. (One that dies while appending leaves the report cut short;
// the next report's banner begins with a line break of its own.)
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/log_file.h"
#include "platform/spool_file.h"

// Text is appended in one write whenever the whole report fits this buffer;
// a larger report is spooled to a scratch file (beside the log, else in the
// temporary folder, else kept in memory after all) and appended in pieces of
// this size.
constexpr size_t kReportBufferSize = 1u << 20;

// Move-only: the holder that goes out of scope last writes out what is
// buffered and closes the file, so no early return drops a report.
struct ReportLog {
  platform::LogFile file;
  // Standard output instead of the file: UTF-8, every character kept, with
  // the platform's line ends.
  bool toStandardOutput = false;
  bool writeFailed = false;
  std::string pending;  // encoded bytes not yet written
  std::wstring path;          // of the log file, for the spool's place
  platform::SpoolFile spool;  // open once the report outgrew `pending`
  uint64_t spooled = 0;       // bytes in the spool
  bool inMemory = false;      // no spool could be made: `pending` holds it all

  ReportLog() = default;
  ReportLog(ReportLog&& other) noexcept;
  ReportLog& operator=(ReportLog&& other) noexcept;
  ReportLog(const ReportLog&) = delete;
  ReportLog& operator=(const ReportLog&) = delete;
  ~ReportLog();
};

// Opens `path` for appending; false when it cannot be opened.
bool openReportLog(const std::wstring& path, ReportLog& log);
// The same for the default log: no link is followed (see
// platform::openDefaultLogForAppend).
bool openDefaultReportLog(const std::wstring& path, ReportLog& log);

// Sends the report to standard output; false when it is not open for writing.
bool openReportOnStandardOutput(ReportLog& log);

// Appends `text`: U+0000..U+00FF as one byte each, each character above as
// one '?' (a surrogate pair too), and each line feed as CR LF. The run goes on after a write fails; nothing
// more is written, and closing says so.
void writeText(ReportLog& log, const std::wstring& text);

// Writes out what is buffered and closes the file now; the destructor does
// the same for a log still open. False when any write of
// the report failed, or closing did: the log holds no complete report.
bool closeReportLog(ReportLog& log);

// Closes the log without writing what is held of the report (standard
// output keeps what was already written to it).
void discardReportLog(ReportLog& log);

// "YYYY-MM-DD hh:mm:ss.mmm".
std::wstring formatTimestamp(const platform::LocalTime& time);
std::wstring timestampNow();
