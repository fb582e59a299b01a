// Whole-file output. A document goes to a new file beside its final name,
// which is renamed over that name in one step when complete, so that a reader
// sees the old file or the complete new one, never a part. What is already
// at the final name is looked at first: a FIFO or a device is written to
// directly, since replacing it would destroy it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_identity.h"

namespace platform {

// A document's open output: a new file beside the final name, or the FIFO
// or device found there. Written from its start by this run alone, never
// locked or appended to as the log is. Its handle (a descriptor on Linux) has
// a type of its own.
enum class OutputHandle : intptr_t { closed = -1 };
struct OutputFile {
  OutputHandle handle = OutputHandle::closed;
};

inline bool isOpen(const OutputFile& out) { return out.handle != OutputHandle::closed; }

enum class PathKind {
  Absent,     // nothing there (or the folder is missing: creating will tell)
  LinkToNothing,  // a symbolic link that leads to no file
  Regular,    // a file on disk
  Directory,
  Other,      // a FIFO, a device, a socket: not a file on disk
  Unknown,    // something there that cannot be looked at
};

// What is at `path`, links followed.
struct PathFacts {
  PathKind kind = PathKind::Absent;
  bool identified = false;  // `identity` holds
  FileIdentity identity;
  // Regular only: the file a link leads to, which a replacement replaces
  // (the link itself stays), and the permission bits the replacement keeps
  // (Linux; on Windows replaceFile keeps the file's access rights).
  std::wstring finalPath;
  uint32_t permissions = 0;
};

PathFacts pathFacts(const std::wstring& path);

// Opens an existing non-regular file (FIFO, device) for writing. An open that
// would wait (a FIFO without a reader) fails at once; writes then wait.
bool openExistingForWriting(const std::wstring& path, OutputFile& out);

// Creates a new file in the folder of `finalPath`, named after it with a
// random suffix (or, when such a name is too long, a short random name), with
// `permissions` on Linux when not 0. Never opens a file that exists already:
// a clash is retried with another suffix. `temporaryPath` gets its name.
bool createFileBeside(const std::wstring& finalPath, uint32_t permissions, OutputFile& out,
                      std::wstring& temporaryPath);

// Writes all `size` bytes after what was written before; false when a write
// failed.
bool writeOutputFile(OutputFile& out, const char* data, size_t size);

// False when closing reports an error (a write the system had deferred).
bool closeOutputFile(OutputFile& out);

// Puts `from` in place of `to` in one step, replacing a file at `to`: a
// reader of `to` finds the old file or the new one, never none. On Windows
// the new file first takes the old one's access rights (its DACL) and its
// hidden, system, archive and not-indexed attributes; when they cannot be
// read or given, nothing is replaced.
bool replaceFile(const std::wstring& from, const std::wstring& to);

// True when `a` and `b`, at which nothing exists, would create one file:
// their folders are one and their names equal as the file system compares
// names (Windows: letter case aside).
bool sameNewFile(const std::wstring& a, const std::wstring& b);

void removeFile(const std::wstring& path);

// Reads up to `size` bytes from the start of `path`; returns how many were
// read, 0 when it cannot be read or is no file on disk.
size_t readFileStart(const std::wstring& path, char* buffer, size_t size);

// 64 random bits from the system, for names no one can foresee.
uint64_t randomBits();

}  // namespace platform
