// Where the tool looks for an imported module.
#pragma once

#include <string>

// The EXE directory, then the system directory, then the platform's default
// file search. Returns the first candidate that is a regular file, as built
// (not made absolute), or the empty string. A reserved device name is never
// looked for.
std::wstring findModule(const std::wstring& exeDir, const std::wstring& name);
