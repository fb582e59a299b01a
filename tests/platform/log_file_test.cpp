/*
 * Checks the default log path on each build: a fixed public folder where the separator is a
 * backslash, otherwise an absolute path ending in the log's name.
 */
#include "platform/log_file.h"

#include <gtest/gtest.h>

#include "platform/file_system.h"

TEST(LogFile, DefaultLogPath) {
  std::wstring path = platform::defaultLogPath();
  if (platform::pathSeparator() == L'\\') {
    EXPECT_EQ(path, L"C:\\Users\\Public\\kestrovane-deps.log");
  } else {
    ASSERT_GT(path.size(), 20u);
    EXPECT_EQ(path[0], L'/');
    EXPECT_EQ(path.substr(path.size() - 20), L"/kestrovane-deps.log");
  }
}
