#include <windows.h>

#include "platform/folder_listing.h"

namespace platform {

bool listFolder(const std::wstring& dir, const std::function<void(const FolderEntry&)>& take) {
  std::wstring pattern = dir;
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry out;
    out.name = name;
    const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Only links lead elsewhere: other reparse points (deduplicated or cloud
    // files) are the files they stand for.
    out.link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
               (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
    out.kind = folder ? EntryKind::Folder : EntryKind::File;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) out.kind = EntryKind::Other;
    take(out);
  } while (FindNextFileW(search, &found));
  // A listing cut short by an error is no complete listing.
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return complete;
}

}  // namespace platform
