// What both pages (a run's, a folder's) write the same way: outside text made
// safe for HTML, a report line marked up, a row of the header table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/report_lines.h"
#include "report/run_record.h"

// Text from outside (a path, a name) as a page shows it: control characters
// as '?', as the report does, and so are the marks that reorder text, or a
// name could show another name; every character HTML gives a meaning to as a
// reference. Nothing from a file can open an element.
void appendHtmlText(std::string& out, std::wstring_view outside);
std::string htmlText(std::wstring_view outside);

// Outside text in a <code> element.
std::string htmlCode(std::wstring_view outside);

std::string htmlDecimal(uint64_t value);

// A report line in the report's words, each part marked up by its kind
// (labels and names stand out, problems are red, where a module was found
// can be selected alone); `marked` false: the words alone.
std::string lineHtml(const LineParts& parts, bool marked = true);

std::string headerRow(const char* name, const std::string& value);

// Set after a found line whose module cannot be loaded.
constexpr char kCannotBeLoadedHtml[] = "<em class=e>cannot be loaded</em>";

// The header's cell for the system directory: "none", or its path, marked
// when it does not exist.
std::string systemDirCell(const RunRecord& run);

// The header's row of the options the report names.
std::string optionsRow(const RunRecord& run);

// The header's last rows: the run's date, the tool, the exit status.
std::string runRows(const RunRecord& run, const std::string& toolVersion);
