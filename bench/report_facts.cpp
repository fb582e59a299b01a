/*
 * Turns the tool's CRLF report into counts and a plan of paths, with one "M path" per scanned or
 * unmappable module and one "F path" per found line, in report order. onDiskPlan then respells
 * each path as its file is named on disk.
 */
#include "bench/report_facts.h"

#include <filesystem>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace bench {
namespace {

// Splits on CRLF only: a lone newline stays inside its line, and a final CRLF adds no empty line.
std::vector<std::string> reportLines(const std::string& report) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find("\r\n", start);
    if (end == std::string::npos) end = report.size();
    lines.push_back(report.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Cuts at the last marker so one inside a path survives; without the marker the text is kept
// whole.
std::string cutAtLast(const std::string& text, const std::string& marker) {
  size_t at = text.rfind(marker);
  return at == std::string::npos ? text : text.substr(0, at);
}

// Caches each folder's listing once, keyed by the ASCII-lowercased name; where two names fold
// alike, the first one listed is kept.
class OnDiskNames {
 public:
  std::string resolve(const std::string& path) {
    if (fs::exists(path)) return path;
    fs::path p(path);
    std::string dir = p.parent_path().string();
    auto listed = listings_.find(dir);
    if (listed == listings_.end()) {
      std::unordered_map<std::string, std::string> names;
      std::error_code ec;
      // A folder that cannot be listed is cached empty, so its paths come back unchanged.
      for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        names.emplace(folded(name), name);
      }
      listed = listings_.emplace(dir, std::move(names)).first;
    }
    auto name = listed->second.find(folded(p.filename().string()));
    return name == listed->second.end() ? path : dir + "/" + name->second;
  }

 private:
  static std::string folded(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> listings_;
};

}  // namespace

ReportFacts readReport(const std::string& report) {
  ReportFacts facts;
  for (const std::string& line : reportLines(report)) {
    ++facts.lines;
    if (line.starts_with("[MOD] ")) {
      facts.plan += "M " + cutAtLast(line.substr(6), " (Machine ") + "\n";
    } else if (line.starts_with("[ERR] cannot map: ")) {
      facts.plan += "M " + cutAtLast(line.substr(18), " gle=") + "\n";
    } else if (line.starts_with("  [FOUND] ")) {
      size_t arrow = line.find(" -> ");
      std::string path = cutAtLast(line.substr(arrow + 4), " (Machine ");
      // "  [FOUND] a -> /x/b.dll (ver 1.2)" becomes "/x/b.dll"; the version is cut only when the
      // path ends with a parenthesis.
      if (path.ends_with(")")) path = cutAtLast(path, " (ver ");
      facts.plan += "F " + path + "\n";
      ++facts.found;
    } else if (line.starts_with("Summary: ")) {
      size_t at = line.find("scannedModules=");
      // The 15 skipped characters are the key's own, and stoul reads the digits after it.
      if (at != std::string::npos) facts.modules = std::stoul(line.substr(at + 15));
      at = line.find("missingExports=");
      if (at != std::string::npos) facts.missingExports = std::stoul(line.substr(at + 15));
    }
  }
  return facts;
}

std::string onDiskPlan(const std::string& plan) {
  OnDiskNames names;
  std::string out;
  std::istringstream in(plan);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= 3) out += line.substr(0, 2) + names.resolve(line.substr(2)) + "\n";
  }
  return out;
}

}  // namespace bench
