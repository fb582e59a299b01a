// How far a long run over a folder has come, on standard error when it is a
// terminal: nothing for a run of under 2 s, nothing in a pipe or a file.
#pragma once

#include <cstdint>

struct FolderProgress {
  uint64_t started = 0;  // 0: not yet looked at the clock
  uint64_t shownAt = 0;  // when the line was last drawn; 0: never
  int terminal = -1;     // -1: not yet asked
};

// Redraws the one line at most every 200 ms, from 2 s on.
void showFolderProgress(FolderProgress& progress, uint64_t entries, uint64_t images, uint64_t roots);
// Clears the line when one was drawn.
void endFolderProgress(FolderProgress& progress);
