#include "report/report_log.h"

#include <algorithm>
#include <cstdio>

#include "platform/standard_output.h"
#include "report/utf8_text.h"

namespace {

void flushPending(ReportLog& log) {
  if (!log.pending.empty()) {
    bool written = log.toStandardOutput
                       ? platform::writeStandardOutput(log.pending.data(), log.pending.size())
                       : platform::appendToLog(log.file, log.pending.data(), log.pending.size());
    if (!written) log.writeFailed = true;
  }
  log.pending.clear();
}

}  // namespace

bool openReportLog(const std::wstring& path, ReportLog& log) {
  if (!platform::openLogForAppend(path, log.file)) return false;
  log.pending.clear();
  log.pending.reserve(kReportBufferSize);
  return true;
}

bool openReportOnStandardOutput(ReportLog& log) {
  if (!platform::prepareStandardOutput()) return false;
  log.toStandardOutput = true;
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

void closeReportLog(ReportLog& log) {
  flushPending(log);
  if (!log.toStandardOutput) platform::closeLog(log.file);
}

std::wstring formatTimestamp(const platform::LocalTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{t.year},
                unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
                unsigned{t.second}, unsigned{t.milliseconds});
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::wstring timestampNow() { return formatTimestamp(platform::localTimeNow()); }
