// The path operations: absolute form, parent directory, joining, and whether
// a path is an existing file.
#pragma once

#include <string>

// The absolute form of `path`, or `path` unchanged when the platform cannot
// give one that fits its 260-character buffer.
std::wstring fullPath(const std::wstring& path);

// Text before the last '\' or '/', or "." when there is none. A root keeps
// its separator: "/", "D:\", "\\server\share\".
std::wstring parentDir(const std::wstring& path);

// `dir` and `name` with the platform's separator between them unless `dir`
// is empty or already ends in one.
std::wstring joinPath(const std::wstring& dir, const std::wstring& name);

// True when `path` names an existing file: not a directory, nor anything the
// platform does not count as a file. A path whose final component is a
// reserved device name is never asked about, and is not one; nor is a path
// holding U+0000.
bool isRegularFile(const std::wstring& path);

bool isDirectory(const std::wstring& path);
