// File-system services the tool relies on: absolute paths, attributes, the
// system directory and the default file search. Each behaves like the Windows
// call it stands for; on Linux they are our own emulation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Every service that fills a path buffer gets this many characters,
// terminator included.
constexpr uint32_t kPathBufferLength = 260;

constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
constexpr uint32_t kDirectoryAttribute = 0x10u;
constexpr uint32_t kNormalFileAttribute = 0x80u;

// The separator the platform puts between a directory and a name.
wchar_t pathSeparator();

// True where the system takes a path whose final component carries a DOS
// device name (aux.log, com1.txt) for the device, not a file: Windows.
bool deviceNamesReserved();

// Attribute bits of `path`, or kInvalidFileAttributes when it cannot be
// queried (on Linux also for a FIFO, socket or device, as Wine answers).
// Only kDirectoryAttribute is meaningful to callers.
uint32_t getFileAttributes(const std::wstring& path);

// Writes the absolute form of `path` into `buffer` (bufferLength characters).
// Returns its length without terminator when it fits; when it does not, the
// length the buffer would need, terminator included (so >= bufferLength);
// 0 on failure.
uint32_t getFullPathName(const std::wstring& path, uint32_t bufferLength, wchar_t* buffer);

// Writes the system directory into `buffer`; returns its length, or 0.
uint32_t getSystemDirectory(wchar_t* buffer, uint32_t bufferLength);

// Default file search for `name` (no search path, no extension). Returns the
// length of the path written to `buffer`, 0 when nothing was found, or more
// than bufferLength - 1 when the buffer is too small.
uint32_t searchPath(const std::wstring& name, uint32_t bufferLength, wchar_t* buffer);

// The same search with `systemDir` (empty: none) in place of the system
// directory where the platform's search can be told: on Linux. Windows' own
// search always looks in Windows' system directory.
uint32_t searchPath(const std::wstring& name, const std::wstring& systemDir, uint32_t bufferLength,
                    wchar_t* buffer);

// The 32-bit system directory of a 64-bit system (Windows' SysWOW64; on
// Linux the folder of Wine's 32-bit DLLs the build names, when it has one).
// Returns its length, or 0 when there is none.
uint32_t getSystemWow64Directory(wchar_t* buffer, uint32_t bufferLength);

// The folders the loader's last steps search, in order: the current
// directory, then each folder of the PATH variable (empty entries left out).
std::vector<std::wstring> currentDirectoryAndPath();

// Declares `dir` (absolute) a folder the run looks modules up in. On Linux,
// such a folder (the target's, the system directory, a folder of the default
// search) is a Linux path, and the text that follows it in a path is an
// imported name, to which Windows' path rules apply: '\\' separates, '..' is
// resolved on the text, trailing dots and spaces go, and a name with a
// character Windows forbids names nothing. Paths under no such folder are
// Linux paths throughout (a path the user typed). Nothing on Windows, whose
// paths all follow its rules.
void addLookupFolder(const std::wstring& dir);

// A path's length as Windows counts it, in UTF-16 units: on Linux a wchar_t
// holds a whole code point, and one beyond U+FFFF takes two units.
inline size_t utf16Length(const std::wstring& path) {
  size_t units = path.size();
  for (wchar_t c : path) units += (static_cast<uint32_t>(c) >> 16) != 0 ? size_t{1} : size_t{0};
  return units;
}

// The calling thread's last-error code, as the failing call left it.
uint32_t lastError();
void setLastError(uint32_t code);

}  // namespace platform
