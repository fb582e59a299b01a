#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder_listing.h"
#include "platform/posix_text.h"

namespace platform {

namespace {

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

// The entry's kind from the listing when it says, else from a stat of the
// entry itself, never through what it names; a link's from a stat through it.
void describe(int dirFd, const dirent& entry, FolderEntry& out) {
  struct stat st;
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    if (fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_FIFO;
  }
  if (type == DT_REG) out.kind = EntryKind::File;
  if (type == DT_DIR) out.kind = EntryKind::Folder;
  if (type != DT_LNK) return;
  out.link = true;
  if (fstatat(dirFd, entry.d_name, &st, 0) == 0) out.kind = kindOf(st.st_mode);
}

}  // namespace

bool listFolder(const std::wstring& dir, const std::function<void(const FolderEntry&)>& take) {
  const std::string native = wideToUtf8(dir);
  int dirFd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  DIR* listing = fdopendir(dirFd);
  if (listing == nullptr) {
    close(dirFd);
    return false;
  }
  for (;;) {
    // A listing cut short by an error is no complete listing.
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry out;
    out.name = utf8ToWideText(name);
    describe(dirFd, *entry, out);
    take(out);
  }
  const bool complete = errno == 0;
  closedir(listing);
  return complete;
}

}  // namespace platform
