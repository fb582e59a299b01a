// What capturing and reading a system profile needs of the system: the
// files of a folder, a file read piece by piece, and on Windows the
// version and KnownDLLs list of the running system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The system's handle of a file opened for reading (a descriptor on Linux).
enum class ReadableHandle : intptr_t { closed = -1 };

// A regular file opened for reading. Move-only, closed by closeReadableFile
// or when it goes.
struct ReadableFile {
  ReadableHandle handle = ReadableHandle::closed;
  uint64_t size = 0;  // when opened
  ReadableFile() = default;
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();
};

inline bool isOpen(const ReadableFile& file) { return file.handle != ReadableHandle::closed; }

// False when `path` is not a regular file that can be opened: a FIFO or a
// device is never opened for reading.
bool openReadableFile(const std::wstring& path, ReadableFile& file);
// Reads up to `capacity` bytes from `offset` on: how many were read, 0 at
// the end; false on a read error.
bool readAt(ReadableFile& file, uint64_t offset, void* into, size_t capacity, size_t& got);
void closeReadableFile(ReadableFile& file);

// The names of the regular files directly in `dir` (a link counts as what it
// leads to), in no particular order, as the system gives them (whether a
// name has a text of its own is the caller's to judge). False when `dir`
// cannot be listed.
bool listFolderFiles(const std::wstring& dir, std::vector<std::wstring>& names);

// The running Windows: "ProductName DisplayVersion (build N.UBR)" from the
// registry, and the DLL names of the KnownDLLs key. False where there is no
// registry (Linux).
bool windowsVersionText(std::wstring& text);
bool knownDllNames(std::vector<std::wstring>& names);

}  // namespace platform
