/*
 * Draws a one-line progress count on standard error during a folder run, and clears it at the end,
 * keeping the timing and the terminal check in the caller's FolderProgress between calls.
 * showFolderProgress stays silent for the first 2 s, then redraws at most every 200 ms.
 */
#include "app/folder_progress.h"

#include <cstdio>

#include "platform/clock.h"

namespace {

constexpr uint64_t kQuietMilliseconds = 2000;
constexpr uint64_t kRedrawMilliseconds = 200;

}  // namespace

void showFolderProgress(FolderProgress& progress, uint64_t entries, uint64_t images, uint64_t roots) {
  const uint64_t now = platform::steadyMilliseconds();
  // A clock reading of 0 is stored as 1, because 0 marks a start not yet taken.
  if (progress.started == 0) progress.started = now == 0 ? 1 : now;
  if (now - progress.started < kQuietMilliseconds) return;
  if (progress.shownAt != 0 && now - progress.shownAt < kRedrawMilliseconds) return;
  if (progress.terminal < 0) progress.terminal = platform::standardErrorIsTerminal() ? 1 : 0;
  if (progress.terminal == 0) return;
  progress.shownAt = now;
  char line[160];
  std::snprintf(line, sizeof line, "\rtavrenik: %llu files listed, %llu images read, %llu roots checked ",
                static_cast<unsigned long long>(entries), static_cast<unsigned long long>(images),
                static_cast<unsigned long long>(roots));
  platform::writeStandardErrorText(line);
}

void endFolderProgress(FolderProgress& progress) {
  if (progress.shownAt == 0) return;
  // Spaces, not an erase sequence, which an older Windows console shows.
  char blank[84];
  // Carriage return, 80 spaces, carriage return: this blanks a line of up to 80 characters and
  // leaves the cursor at its start.
  std::snprintf(blank, sizeof blank, "\r%80s\r", "");
  platform::writeStandardErrorText(blank);
}
