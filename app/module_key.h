// The identity of a module in the walk: its full path with A-Z folded to
// a-z and nothing else changed; and paths kept compactly for a whole run.
#pragma once

#include <string>

// A wide path in a quarter of the room where wchar_t has 32 bits: each code
// unit written the way UTF-8 writes a code point (a lone surrogate too).
// unpackPath gives back exactly the units packed; two packed paths are
// equal, or one begins the other, exactly when the paths are.
std::string packPath(const std::wstring& path);
std::wstring unpackPath(const std::string& packed);

// The folded full path, packed. Tens of thousands are kept in a large run.
using ModuleKey = std::string;

ModuleKey moduleKey(const std::wstring& fullPath);
