// Memory running out anywhere in a run ends it with status 3 and one line,
// not with an abort.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "app/run_frame.h"

namespace {

TEST(OutOfMemory, EndsTheRunWithStatus3AndOneLine) {
  testing::internal::CaptureStderr();
  const int status = withOutOfMemoryReported([]() -> int { throw std::bad_alloc(); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tavrenik: out of memory\n");
  EXPECT_EQ(status, 3);
  EXPECT_EQ(withOutOfMemoryReported([] { return 1; }), 1);
}

}  // namespace
