// The tool's entry. On Windows the C runtime calls wmain with the wide
// command line; on Linux the platform's main converts the arguments first.
#include "app/run_frame.h"

int wmain(int argc, wchar_t** argv, wchar_t** /*envp: never read*/) {
  return withOutOfMemoryReported([argc, argv] { return runFrame(argc, argv); });
}
