#include "report/error_words.h"

#include <gtest/gtest.h>

#include "platform/error_codes.h"

namespace {

// Every code the tool's own calls set, and those Windows gives for the same
// calls, has its words; any other is said to be unknown, with its number.
TEST(ErrorWords, EachCodeTheRunCanMeet) {
  const struct {
    uint32_t code;
    const char* words;
  } cases[] = {
      {platform::kErrorFileNotFound, "file not found (2)"},
      {platform::kErrorPathNotFound, "folder not found (3)"},
      {platform::kErrorAccessDenied, "access denied (5)"},
      {8, "not enough memory (8)"},
      {11, "not a valid program format (11)"},
      {platform::kErrorGeneralFailure, "the device does not work (31)"},
      {32, "in use by another process (32)"},
      {platform::kErrorInvalidParameter, "not an ordinary file (87)"},
      {platform::kErrorInvalidName, "not a valid file name (123)"},
      {platform::kErrorBadExeFormat, "not a valid image for x64 Windows (193)"},
      {platform::kErrorFilenameTooLong, "file name or path too long (206)"},
      {225, "blocked: the file holds a virus (225)"},
      {577, "the file's signature is not valid (577)"},
      {1006, "empty, or changed while read (1006)"},
      {1260, "blocked by a group policy (1260)"},
      {1392, "the file is damaged (1392)"},
      {1455, "the paging file is too small (1455)"},
      {0, "error 0, not known to this tool"},
      {4294967295u, "error 4294967295, not known to this tool"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorInWords(c.code), c.words);
}

}  // namespace
