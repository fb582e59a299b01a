#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/log_file.h"
#include "platform/posix_path.h"

namespace {

// The default log lies in the home directory the user database gives, even
// when the environment names another.
TEST(LogFilePosix, DefaultLogIsInTheUsersHomeFromTheUserDatabase) {
  const char* saved = getenv("HOME");
  std::string savedHome = saved != nullptr ? saved : "";
  setenv("HOME", "/nonexistent/elsewhere", 1);
  std::wstring path = platform::defaultLogPath();
  if (saved != nullptr) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  std::string home = user->pw_dir;
  if (home.empty() || home.back() != '/') home += '/';
  EXPECT_EQ(platform::wideToUtf8(path), home + "kestrovane-deps.log");
}

}  // namespace
