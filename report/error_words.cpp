#include "report/error_words.h"

#include <array>
#include <utility>

#include "platform/error_codes.h"

namespace {

// The codes the tool's file and image calls give (platform/error_codes.h),
// and those Windows gives for the same calls on files that are in use,
// empty, damaged or blocked.
constexpr std::array<std::pair<uint32_t, const char*>, 17> kWords = {{
    {platform::kErrorFileNotFound, "file not found"},
    {platform::kErrorPathNotFound, "folder not found"},
    {platform::kErrorAccessDenied, "access denied"},
    {8, "not enough memory"},
    {11, "not a valid program format"},
    {platform::kErrorGeneralFailure, "the device does not work"},
    {32, "in use by another process"},
    {platform::kErrorInvalidParameter, "not an ordinary file"},
    {platform::kErrorInvalidName, "not a valid file name"},
    {platform::kErrorBadExeFormat, "not a valid image for x64 Windows"},
    {platform::kErrorFilenameTooLong, "file name or path too long"},
    {225, "blocked: the file holds a virus"},
    {577, "the file's signature is not valid"},
    {1006, "empty, or changed while read"},
    {1260, "blocked by a group policy"},
    {1392, "the file is damaged"},
    {1455, "the paging file is too small"},
}};

}  // namespace

std::string errorInWords(uint32_t code) {
  for (const auto& [known, words] : kWords)
    if (known == code) return std::string(words) + " (" + std::to_string(code) + ")";
  return "error " + std::to_string(code) + ", not known to this tool";
}
