// The identity of a module in the walk: its full path with A-Z folded to
// a-z and nothing else changed.
#pragma once

#include <string>

using ModuleKey = std::wstring;

ModuleKey moduleKey(const std::wstring& fullPath);
