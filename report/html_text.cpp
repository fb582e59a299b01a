/*
 * Turns outside text and report lines into HTML for the pages. In this file every outside string
 * goes through appendHtmlText: shown text first, reorder marks replaced, then HTML-escaped byte by
 * byte after UTF-8 conversion. lineHtml wraps that escaped text in an element chosen by each
 * part's kind, and the header helpers build table rows from cells that are already escaped.
 */
#include "report/html_text.h"

#include "platform/text.h"

void appendHtmlText(std::string& out, std::wstring_view outside) {
  std::wstring shown = platform::shownText(std::wstring(outside));
  for (wchar_t& c : shown) {
    // Bidirectional embedding, override and isolate controls (U+202A to U+202E, U+2066 to U+2069)
    // become '?', so a name cannot show its characters in another order.
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) c = L'?';
  }
  // Escaping runs on the UTF-8 bytes: every byte of a multi-byte sequence is 0x80 or above, so
  // only ASCII characters can match a case and the rest pass unchanged.
  for (char c : platform::toUtf8(shown)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

std::string htmlText(std::wstring_view outside) {
  std::string out;
  appendHtmlText(out, outside);
  return out;
}

std::string htmlCode(std::wstring_view outside) { return "<code>" + htmlText(outside) + "</code>"; }

std::string htmlDecimal(uint64_t value) { return std::to_string(value); }

std::string lineHtml(const LineParts& parts, bool marked) {
  std::string out;
  for (const LinePart& part : parts) {
    const char* open = "";
    const char* close = "";
    // With `marked` false, open and close stay empty and only the escaped text is written.
    if (marked) {
      switch (part.kind) {
        case LinePartKind::Fixed:
        case LinePartKind::Outside:
          break;
        case LinePartKind::Label:
          open = "<em>";
          close = "</em>";
          break;
        case LinePartKind::Alert:
          open = "<em class=e>";
          close = "</em>";
          break;
        case LinePartKind::Name:
          open = "<b>";
          close = "</b>";
          break;
        case LinePartKind::Located:
          // In an element of its own: it can be selected, and copied, alone.
          open = "<span class=pa>";
          close = "</span>";
          break;
        case LinePartKind::Setting:
          open = "<code>";
          close = "</code>";
          break;
      }
    }
    out += open;
    appendHtmlText(out, part.text);
    out += close;
  }
  return out;
}

std::string headerRow(const char* name, const std::string& value) {
  return std::string("<tr><th>") + name + "</th><td>" + value + "</td></tr>\n";
}

std::string systemDirCell(const RunRecord& run) {
  // An empty system directory shows "none" and is never marked not found.
  std::string cell = run.systemDir.empty() ? "none" : htmlCode(run.systemDir);
  if (!run.systemDir.empty() && !run.systemDirExists) cell += " <em class=e>not found</em>";
  return cell;
}

std::string runRows(const RunRecord& run, const std::string& toolVersion) {
  return headerRow("Date", htmlText(run.timestamp)) +
         headerRow("Tool", "tavrenik " + htmlText(std::wstring(toolVersion.begin(), toolVersion.end()))) +
         headerRow("Exit status", htmlDecimal(static_cast<uint64_t>(run.status < 0 ? 0 : run.status)));
}

std::string optionsRow(const RunRecord& run) {
  return headerRow("Options", run.reportedOptions.empty() ? "none" : htmlCode(run.reportedOptions));
}
