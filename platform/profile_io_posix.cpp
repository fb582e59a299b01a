/*
 * Provides profile_io on Linux. Files and folders are found as openSpelled and statSpelled find
 * them. Reads go through readFully, so a read fills the whole capacity unless the file ends first.
 * There is no registry, so both registry queries report false.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/case_match.h"
#include "platform/folder_listing.h"
#include "platform/posix_file.h"
#include "platform/posix_path.h"
#include "platform/posix_text.h"
#include "platform/profile_io.h"

namespace platform {

namespace {

// The Linux path of what `path` names: its spelling when that is there, else
// the entry whose letter case Windows would match; empty when none.
std::string linuxPathOf(const std::wstring& path) {
  // Left unread: only empty text tells the caller of a failure.
  uint32_t error = 0;
  const SpelledPath spelled = path.empty() ? SpelledPath{} : spelledPath(path, error);
  struct stat st;
  // Gives the path statSpelled reports, or empty when the spelling is empty.
  return spelled.text.empty() ? std::string() : statSpelled(spelled, st, error);
}

}  // namespace

bool openReadableFile(const std::wstring& path, ReadableFile& file) {
  // Closes a descriptor the holder already had, so reopening does not leak it.
  closeReadableFile(file);
  std::string native;
  uint32_t error = 0;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  const int fd = openSpelled(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, native, error);
  if (fd < 0) return false;
  struct stat st;
  // The check is made on the opened descriptor, so it applies to exactly what was opened.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  file.handle = static_cast<ReadableHandle>(fd);
  file.size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool readAt(ReadableFile& file, uint64_t offset, void* into, size_t capacity, size_t& got) {
  got = 0;
  // An offset no off_t can hold reads as end of file: true, with 0 bytes.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return true;
  return readFully(static_cast<int>(file.handle), offset, into, capacity, got);
}

void closeReadableFile(ReadableFile& file) {
  if (isOpen(file)) close(static_cast<int>(file.handle));
  file.handle = ReadableHandle::closed;
}

bool listFolderFiles(const std::wstring& dir, std::vector<std::wstring>& names) {
  const std::string native = linuxPathOf(dir);
  // The Linux name goes back to wide text through utf8ToWideText, so bytes that are not UTF-8
  // survive the round trip.
  return !native.empty() && listFolder(utf8ToWideText(native), [&](const FolderEntry& entry) {
    if (entry.kind == EntryKind::File) names.push_back(entry.name);
  });
}

bool windowsVersionText(std::wstring&) { return false; }
bool knownDllNames(std::vector<std::wstring>&) { return false; }

}  // namespace platform
