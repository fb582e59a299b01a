// The frame of one run: arguments, report log, target checks, then the walk.
#pragma once

#include <functional>

// Returns the exit status: 0 or 1 from the walk, 2 for a command line
// without a target or with a faulty option, 3 when the log or another output
// cannot be opened or a write of the report failed, 4 when the target is not
// an existing file. --help and --version give 0.
int runFrame(int argc, wchar_t** argv);

// Runs `run`: memory running out anywhere in it ends the run with status 3
// and one line on standard error, where it would otherwise abort.
int withOutOfMemoryReported(const std::function<int()>& run);
