// The run's own messages on standard error: "tavrenik: ", the message as
// every line shows outside text, and a line feed, in UTF-8.
#pragma once

#include <string>

// `after` follows the line as it is (the usage line a faulty option earns).
void printMessage(const std::wstring& message, const std::wstring& after = std::wstring());
