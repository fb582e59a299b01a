/*
 * Collects the report's encoded bytes in `pending` and writes them out whenever the buffer would
 * fill. On standard output they go straight out; for a log file they go to a spool file, and at
 * close the spool and then what is still pending are appended to the log under its lock. One of
 * the open functions must run first, because they reset the flags and reserve the buffer. A failed
 * write sets `writeFailed`, after which bytes are dropped instead of written.
 */
#include "report/report_log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/standard_output.h"
#include "platform/text.h"

namespace {

// After a failed write nothing more is written: a later piece would follow
// a gap in the report.
void writeToStandardOutput(ReportLog& log) {
  // Pending bytes are cleared even when nothing could be written, so the buffer never grows past
  // one piece.
  if (!log.pending.empty() && !log.writeFailed &&
      !platform::writeStandardOutput(log.pending.data(), log.pending.size())) {
    log.writeFailed = true;
  }
  log.pending.clear();
}

// The report so far outgrew memory: it goes on in the spool.
void spoolPending(ReportLog& log) {
  // After a failure the text is discarded rather than kept: it could never be written anyway.
  if (log.pending.empty() || log.writeFailed) return log.pending.clear();
  // With no spool, `pending` is left to grow without bound.
  if (log.inMemory) return;
  // The spool is opened lazily, on the first overflow, and `log.path` decides where it goes.
  if (!platform::isOpen(log.spool) && !platform::openSpoolFile(log.path, log.spool)) {
    // Nowhere to spool: memory is the last place a report can wait in.
    log.inMemory = true;
    return;
  }
  bool spooled = platform::writeSpool(log.spool, log.pending.data(), log.pending.size());
  // Only bytes actually written are counted, so appendSpool reads back exactly what the spool
  // holds.
  if (spooled) log.spooled += log.pending.size();
  if (!spooled) log.writeFailed = true;
  log.pending.clear();
}

// Appends the spool in pieces of the buffer's size.
bool appendSpool(ReportLog& log) {
  // No buffer is allocated when nothing was spooled.
  std::string buffer(log.spooled > 0 ? kReportBufferSize : 0, '\0');
  for (uint64_t offset = 0; offset < log.spooled;) {
    size_t got = 0;
    size_t piece = static_cast<size_t>(std::min<uint64_t>(kReportBufferSize, log.spooled - offset));
    // A read returning zero bytes counts as a failure, so a spool shorter than `spooled` cannot
    // loop forever.
    if (!platform::readSpool(log.spool, offset, buffer.data(), piece, got) || got == 0) return false;
    if (!platform::appendToLog(log.file, buffer.data(), got)) return false;
    offset += got;
  }
  return true;
}

// The whole report under the log's lock: one write when it fit in memory.
void appendReport(ReportLog& log) {
  // With nothing to append, the log is neither locked nor touched.
  if (log.writeFailed || (log.pending.empty() && log.spooled == 0)) return;
  // If locking fails the report is still appended, only without the lock; the unlock below runs
  // only when the lock was taken.
  bool locked = platform::lockLog(log.file);
  // The spool goes first because it holds the older text; if it fails, the pending tail is not
  // written after the gap.
  bool written = appendSpool(log) &&
                 (log.pending.empty() || platform::appendToLog(log.file, log.pending.data(), log.pending.size()));
  if (locked) platform::unlockLog(log.file);
  if (!written) log.writeFailed = true;
  log.pending.clear();
}

void makeRoom(ReportLog& log) {
  if (log.toStandardOutput) return writeToStandardOutput(log);
  spoolPending(log);
}

void startReport(ReportLog& log) {
  log.writeFailed = false;
  log.inMemory = false;
  log.pending.clear();
  log.pending.reserve(kReportBufferSize);
}

}  // namespace

// Each handle and flag is reset in `other`, so its destructor finds nothing open and writes
// nothing twice.
ReportLog::ReportLog(ReportLog&& other) noexcept
    : file(std::exchange(other.file, platform::LogFile{})),
      toStandardOutput(std::exchange(other.toStandardOutput, false)),
      writeFailed(std::exchange(other.writeFailed, false)),
      pending(std::move(other.pending)),
      path(std::move(other.path)),
      spool(std::exchange(other.spool, platform::SpoolFile{})),
      spooled(std::exchange(other.spooled, 0)),
      inMemory(std::exchange(other.inMemory, false)) {
  // A moved-from string is valid but unspecified, so it is emptied explicitly.
  other.pending.clear();
}

ReportLog& ReportLog::operator=(ReportLog&& other) noexcept {
  if (this != &other) {
    // The report this log holds is written out and closed before being replaced.
    closeReportLog(*this);
    file = std::exchange(other.file, platform::LogFile{});
    toStandardOutput = std::exchange(other.toStandardOutput, false);
    pending = std::move(other.pending);
    writeFailed = std::exchange(other.writeFailed, false);
    path = std::move(other.path);
    spool = std::exchange(other.spool, platform::SpoolFile{});
    spooled = std::exchange(other.spooled, 0);
    inMemory = std::exchange(other.inMemory, false);
    other.pending.clear();
  }
  return *this;
}

ReportLog::~ReportLog() { closeReportLog(*this); }

bool openReportLog(const std::wstring& path, ReportLog& log) {
  if (!platform::openLogForAppend(path, log.file)) return false;
  log.path = path;
  startReport(log);
  return true;
}

bool openDefaultReportLog(const std::wstring& path, ReportLog& log) {
  if (!platform::openDefaultLogForAppend(path, log.file)) return false;
  log.path = path;
  startReport(log);
  return true;
}

bool openReportOnStandardOutput(ReportLog& log) {
  if (!platform::prepareStandardOutput()) return false;
  log.toStandardOutput = true;
  startReport(log);
  return true;
}

void writeText(ReportLog& log, const std::wstring& text) {
  // Written out before the buffer would have to grow: a grown buffer would
  // hold twice the memory for the rest of the run.
  size_t encoded = log.toStandardOutput
                       ? text.size() * platform::kMaxUtf8BytesPerWideChar
                       : text.size() + static_cast<size_t>(std::count(text.begin(), text.end(), L'\n'));
  // For example, "ab\n" to a file counts 3 + 1 = 4 bytes, since the line feed becomes CR LF.
  if (log.pending.size() + encoded > kReportBufferSize) makeRoom(log);
  if (log.toStandardOutput) {
    platform::appendUtf8(log.pending, text, platform::textLineEnd());
  } else {
    for (size_t i = 0; i < text.size(); ++i) {
      const auto code = static_cast<uint32_t>(text[i]);
      if (code == L'\n') {
        log.pending += "\r\n";
      } else {
        // Any character above U+00FF, a lone surrogate included, becomes '?'.
        log.pending += code <= 0xFF ? static_cast<char>(code) : '?';
        // A surrogate pair (UTF-16 text, on Windows) is one character.
        const bool pair = code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() &&
                          static_cast<uint32_t>(text[i + 1]) >= 0xDC00 &&
                          static_cast<uint32_t>(text[i + 1]) <= 0xDFFF;
        // The low half is skipped, so the pair yields one '?'.
        if (pair) ++i;
      }
    }
  }
  // A buffer that filled exactly is flushed now rather than on the next write.
  if (log.pending.size() >= kReportBufferSize) makeRoom(log);
}

bool closeReportLog(ReportLog& log) {
  // If the log was never opened or is already closed, only the earlier failure is reported.
  if (!log.toStandardOutput && !platform::isOpen(log.file)) return !log.writeFailed;
  if (log.toStandardOutput) {
    writeToStandardOutput(log);
    log.toStandardOutput = false;  // closed: the destructor has nothing left to do
    return !log.writeFailed;
  }
  appendReport(log);
  // The spool is closed and its count reset only after its contents were appended.
  platform::closeSpool(log.spool);
  log.spooled = 0;
  bool closed = platform::closeLog(log.file);
  return closed && !log.writeFailed;
}

void discardReportLog(ReportLog& log) {
  // The pending text and the spool are dropped; the file is closed without appending anything.
  log.pending.clear();
  platform::closeSpool(log.spool);
  log.spooled = 0;
  log.inMemory = false;
  if (log.toStandardOutput) {
    log.toStandardOutput = false;
    return;
  }
  if (platform::isOpen(log.file)) platform::closeLog(log.file);
}

std::wstring formatTimestamp(const platform::LocalTime& t) {
  char text[64];
  // All fields are printed as unsigned, zero-padded; the result is ASCII.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{t.year},
                unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
                unsigned{t.second}, unsigned{t.milliseconds});
  // Each ASCII char widens to one wchar_t.
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::wstring timestampNow() { return formatTimestamp(platform::localTimeNow()); }
