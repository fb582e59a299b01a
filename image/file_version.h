// The file version of a module, from its version resource.
#pragma once

#include <string>

// "a.b.c.d" from the fixed file information, or the empty string when the
// file has no readable version.
std::wstring fileVersion(const std::wstring& path);
