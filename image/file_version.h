// The file version of a module, from its version resource.
#pragma once

#include <string>

#include "pe/headers.h"

// "a.b.c.d" from the fixed file information, or the empty string when the
// file has no readable version. `image` is the caller's mapping of the file,
// its headers read, when it holds one.
std::wstring fileVersion(const std::wstring& path, const pe::Image* image = nullptr);
