// The frame of one run: arguments, report log, target checks, then the walk.
#pragma once

// Returns the exit status: 0 or 1 from the walk, 2 without a target
// argument, 3 when the log cannot be opened or a write of the report failed,
// 4 when the target is not an existing file.
int runFrame(int argc, wchar_t** argv);
