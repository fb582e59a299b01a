// Helpers shared by the Linux emulation: file names at the OS boundary are
// UTF-8, and paths follow Windows' rules where Windows would apply them.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

std::string wideToUtf8(const std::wstring& text);
// For names the system gives (arguments, directory entries): each byte that
// is not valid UTF-8 becomes U+DC80..U+DCFF, and wideToUtf8 gives it back.
std::wstring utf8ToWideText(const std::string& text);
// For text that is not a name of the system: each invalid sequence becomes
// U+FFFD, as the Windows conversion does.
std::wstring utf8ToWideReplacing(const std::string& text);

// Windows' path rules, as the Linux emulation applies them to the text that
// follows a lookup folder (see addLookupFolder in file_system.h).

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

// For a spelled path that is not there as written: the Linux path of the
// entry Windows would find, every part matched without regard to letter case
// as Windows compares names (see name_case.h), the byte-wise smallest entry
// where several match. The Linux part is resolved from the root, the name's
// parts one after another from it. Empty, with 2 (no such file) or 3 (no
// such folder) in `error`, when there is none. Each directory is listed once
// per run: a later change of its entries is not seen.
std::string matchLetterCase(const SpelledPath& spelled, uint32_t& error);

// The Linux path of what the spelled path names (the spelling itself when
// it is there, else matchLetterCase's), with its stat; empty, with the
// Windows error code, when it names nothing.
std::string statSpelled(const SpelledPath& spelled, struct stat& st, uint32_t& error);

// How many directory listings this thread has read, and how many spellings
// of folders it keeps.
size_t directoryListingReads();
size_t foldersKnown();

// The process's current directory; empty when it cannot be had.
std::string currentDirectoryUtf8();

// The Windows error code for a failed open of `path` with errno `err`:
// 2 missing file, 3 missing directory, 5 a directory or no access.
uint32_t errorCodeForOpen(int err, const std::string& path);

}  // namespace platform
