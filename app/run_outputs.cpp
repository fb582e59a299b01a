#include "app/run_outputs.h"

#include "locate/paths.h"
#include "platform/standard_output.h"

namespace {

bool toStandardOutput(const JsonOutput& out) { return out.path == L"-"; }

}  // namespace

bool isImageFile(const std::wstring& path) {
  char start[2] = {};
  return platform::readFileStart(path, start, sizeof start) == sizeof start && start[0] == 'M' &&
         start[1] == 'Z';
}

bool openJsonOutput(const std::wstring& path, JsonOutput& out) {
  out.path = path;
  if (toStandardOutput(out)) return platform::prepareStandardOutput();
  if (path.empty() || isDirectory(path) || isImageFile(path)) return false;
  // Beside the final name, so that the rename stays within one file system;
  // named for this process, so that runs at the same time do not meet.
  out.temporaryPath = path + L"." + std::to_wstring(platform::processId()) + L".tmp";
  return platform::createNewFile(out.temporaryPath, out.file);
}

bool finishJsonOutput(JsonOutput& out, const std::string& document) {
  if (toStandardOutput(out)) return platform::writeStandardOutput(document.data(), document.size());
  bool written = platform::appendToLog(out.file, document.data(), document.size());
  platform::closeLog(out.file);
  if (written && platform::replaceFile(out.temporaryPath, out.path)) return true;
  platform::removeFile(out.temporaryPath);
  return false;
}

void abandonJsonOutput(JsonOutput& out) {
  if (toStandardOutput(out)) return;
  platform::closeLog(out.file);
  platform::removeFile(out.temporaryPath);
}
