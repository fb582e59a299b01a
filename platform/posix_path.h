// Windows' path rules on the text of a path, as the Linux emulation applies
// them to the text that follows a lookup folder (see addLookupFolder in
// file_system.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The absolute form of `path` on the text alone: '.' and '..' resolved
// (never through a link), repeated separators dropped, a trailing one kept.
// In an imported name's text '\' separates too, a part a separator follows
// loses one trailing dot, and the last part every trailing dot and space.
// `nameless` is set when that text holds a character no Windows name can
// hold (* ? < > | " or a control character). Empty when the current
// directory cannot be had.
std::wstring fullPathText(const std::wstring& path, bool& nameless);
// The same for a path given as its Linux part and the name that follows it;
// `linuxLength`, when given, is set to where the name's text begins in the
// result ('..' may have taken it into the Linux part), npos without a name.
std::wstring fullPathTextUnder(const std::wstring& linuxPart, const std::wstring& windowsPart, bool& nameless,
                               size_t* linuxLength = nullptr);

// A full path as UTF-8, to be asked about first, and how many of its bytes
// are the Linux part (npos: all of them). Empty text: it names no file.
struct SpelledPath {
  std::string text;
  size_t linuxLength = std::string::npos;
};

// fullPathText(path) as a SpelledPath; empty, with the Windows error code in
// `error`, when it names no file.
SpelledPath spelledPath(const std::wstring& path, uint32_t& error);
SpelledPath spelledPathUnder(const std::wstring& linuxPart, const std::wstring& windowsPart, uint32_t& error);

// The process's current directory; empty when it cannot be had.
std::string currentDirectoryUtf8();

}  // namespace platform
