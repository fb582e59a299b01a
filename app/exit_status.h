// The statuses a run ends with, as the README's "Exit status" gives them.
#pragma once

inline constexpr int kStatusAllFound = 0;      // every module found, of the target's machine type
inline constexpr int kStatusProblems = 1;      // something missing, or of another machine type
inline constexpr int kStatusBadUsage = 2;      // a bad command line or profile
inline constexpr int kStatusOutputFailed = 3;  // the log or another output could not be written
inline constexpr int kStatusNoTarget = 4;      // TARGET is not an existing file (with --folder: a folder)
