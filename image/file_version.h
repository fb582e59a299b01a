// The file version of a module, from its version resource.
#pragma once

#include <string>

#include "platform/mapped_image.h"

// "a.b.c.d" from the fixed file information, or the empty string when the
// file has no readable version. `image` is the caller's mapping of the file,
// when it holds one.
std::wstring fileVersion(const std::wstring& path, const platform::MappedImage* image = nullptr);
