#include "report/report_log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/standard_output.h"
#include "report/utf8_text.h"

namespace {

// After a failed write nothing more is written: a later piece would follow
// a gap in the report.
void flushPending(ReportLog& log) {
  if (!log.pending.empty() && !log.writeFailed) {
    bool written = log.toStandardOutput
                       ? platform::writeStandardOutput(log.pending.data(), log.pending.size())
                       : platform::appendToLog(log.file, log.pending.data(), log.pending.size());
    if (!written) log.writeFailed = true;
  }
  log.pending.clear();
}

}  // namespace

ReportLog::ReportLog(ReportLog&& other) noexcept
    : file(std::exchange(other.file, platform::LogFile{})),
      toStandardOutput(std::exchange(other.toStandardOutput, false)),
      writeFailed(std::exchange(other.writeFailed, false)),
      pending(std::move(other.pending)) {
  other.pending.clear();
}

ReportLog& ReportLog::operator=(ReportLog&& other) noexcept {
  if (this != &other) {
    closeReportLog(*this);
    file = std::exchange(other.file, platform::LogFile{});
    toStandardOutput = std::exchange(other.toStandardOutput, false);
    pending = std::move(other.pending);
    writeFailed = std::exchange(other.writeFailed, false);
    other.pending.clear();
  }
  return *this;
}

ReportLog::~ReportLog() { closeReportLog(*this); }

bool openReportLog(const std::wstring& path, ReportLog& log) {
  if (!platform::openLogForAppend(path, log.file)) return false;
  log.pending.clear();
  log.writeFailed = false;
  log.pending.reserve(kReportBufferSize);
  return true;
}

bool openReportOnStandardOutput(ReportLog& log) {
  if (!platform::prepareStandardOutput()) return false;
  log.toStandardOutput = true;
  log.writeFailed = false;
  log.pending.clear();
  log.pending.reserve(kReportBufferSize);
  return true;
}

void writeText(ReportLog& log, const std::wstring& text) {
  // Written out before the buffer would have to grow: a grown buffer would
  // hold twice the memory for the rest of the run.
  size_t encoded = log.toStandardOutput
                       ? text.size() * kMaxUtf8BytesPerWideChar
                       : text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), L'\n'));
  if (log.pending.size() + encoded > kReportBufferSize) flushPending(log);
  if (log.toStandardOutput) {
    appendUtf8(log.pending, text, platform::textLineEnd());
  } else {
    for (wchar_t c : text) {
      if (c == L'\n') {
        log.pending += "\r\n";
      } else {
        auto code = static_cast<uint32_t>(c);
        log.pending += code <= 0xFF ? static_cast<char>(code) : '?';
      }
    }
  }
  if (log.pending.size() >= kReportBufferSize) flushPending(log);
}

bool closeReportLog(ReportLog& log) {
  if (!log.toStandardOutput && log.file.handle == platform::LogFile{}.handle) return !log.writeFailed;
  flushPending(log);
  if (log.toStandardOutput) {
    log.toStandardOutput = false;  // closed: the destructor has nothing left to do
    return !log.writeFailed;
  }
  bool closed = platform::closeLog(log.file);
  return closed && !log.writeFailed;
}

std::wstring formatTimestamp(const platform::LocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{t.year},
                unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
                unsigned{t.second}, unsigned{t.milliseconds});
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::wstring timestampNow() { return formatTimestamp(platform::localTimeNow()); }
