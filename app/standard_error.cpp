/*
 * Prints one message to standard error as UTF-8, prefixed "tavrenik: ", and ends it with a line
 * feed.
 */
#include "app/standard_error.h"

#include <cstdio>

#include "platform/text.h"

void printMessage(const std::wstring& message, const std::wstring& after) {
  // Only `message` passes through shownText; `after` is appended unchanged.
  std::fputs(platform::toUtf8(L"tavrenik: " + platform::shownText(message) + L"\n" + after).c_str(), stderr);
}
