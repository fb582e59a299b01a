#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/handle_output.h"
#include "platform/output_file.h"

namespace platform {

namespace {

std::wstring hexDigits(uint64_t value) {
  wchar_t text[17];
  std::swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(value));
  return text;
}

OutputHandle outputHandle(HANDLE file) { return static_cast<OutputHandle>(reinterpret_cast<intptr_t>(file)); }

HANDLE createExclusive(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The path of the file `file` is, links followed: what a replacement must
// replace so that a link keeps leading to it.
bool finalPathOf(HANDLE file, std::wstring& out) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return false;
    if (length < path.size()) {
      path.resize(length);
      out = std::move(path);
      return true;
    }
    path.assign(length, L'\0');  // too small: `length` counts the terminator
  }
  return false;
}

// The security descriptor of `path` with its DACL alone, or nothing.
std::vector<char> daclOf(const std::wstring& path) {
  std::vector<char> descriptor(256);
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD needed = 0;
    if (GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(),
                         static_cast<DWORD>(descriptor.size()), &needed))
      return descriptor;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size()) break;
    descriptor.resize(needed);
  }
  return {};
}

// Whether two descriptors hold the same DACL, protected from inheritance or
// not alike.
bool sameDacl(std::vector<char>& a, std::vector<char>& b) {
  SECURITY_DESCRIPTOR_CONTROL controlA = 0, controlB = 0;
  DWORD revision = 0;
  BOOL presentA = FALSE, presentB = FALSE, defaultedA = FALSE, defaultedB = FALSE;
  PACL aclA = nullptr, aclB = nullptr;
  if (!GetSecurityDescriptorControl(a.data(), &controlA, &revision) ||
      !GetSecurityDescriptorControl(b.data(), &controlB, &revision) ||
      !GetSecurityDescriptorDacl(a.data(), &presentA, &aclA, &defaultedA) ||
      !GetSecurityDescriptorDacl(b.data(), &presentB, &aclB, &defaultedB))
    return false;
  if ((controlA & SE_DACL_PROTECTED) != (controlB & SE_DACL_PROTECTED) || presentA != presentB) return false;
  if (aclA == nullptr || aclB == nullptr) return aclA == aclB;
  return aclA->AclSize == aclB->AclSize && std::memcmp(aclA, aclB, aclA->AclSize) == 0;
}

constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Gives the new file `to` what the file it replaces keeps under ReplaceFileW:
// its access rights and attributes. Each is written only where it differs,
// so that a file like the folder's others is left as it was created.
bool takeSecurityAndAttributes(const std::wstring& from, const std::wstring& to, DWORD toAttributes) {
  std::vector<char> old = daclOf(to);
  std::vector<char> fresh = daclOf(from);
  // A volume that keeps no access rights (FAT) gives none for either file:
  // nothing to keep. Rights of one file alone unread are rights that would
  // be lost.
  if (old.empty() != fresh.empty()) return false;
  if (!old.empty() && !sameDacl(old, fresh) &&
      !SetFileSecurityW(from.c_str(), DACL_SECURITY_INFORMATION, old.data()))
    return false;
  const DWORD attributes = GetFileAttributesW(from.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD wanted = (attributes & ~kKeptAttributes) | (toAttributes & kKeptAttributes);
  return wanted == attributes ||
         SetFileAttributesW(from.c_str(), wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL) != 0;
}

}  // namespace

PathFacts pathFacts(const std::wstring& path) {
  PathFacts facts;
  // No access asked for: only what the file is, without disturbing a device.
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    facts.kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Absent
                                                                                 : PathKind::Unknown;
    // The name itself, not followed: a link whose file is missing is there.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (facts.kind == PathKind::Absent && attributes != INVALID_FILE_ATTRIBUTES)
      facts.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? PathKind::LinkToNothing : PathKind::Unknown;
    return facts;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    facts.kind = PathKind::Other;
  } else {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) {
      facts.kind = PathKind::Unknown;
    } else {
      facts.identified = true;
      facts.identity = {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
      facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::Regular;
      if (facts.kind == PathKind::Regular && !finalPathOf(file, facts.finalPath)) {
        // Without the file a link leads to, replacing the name would cut a
        // link from its file; a name that is no link is that file.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
          facts.kind = PathKind::Unknown;
        else
          facts.finalPath = path;
      }
    }
  }
  CloseHandle(file);
  return facts;
}

bool openExistingForWriting(const std::wstring& path, OutputFile& out) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  out.handle = outputHandle(file);
  return true;
}

bool createFileBeside(const std::wstring& finalPath, uint32_t, OutputFile& out, std::wstring& temporaryPath) {
  if (finalPath.empty()) return false;
  const size_t separator = finalPath.find_last_of(L"\\/:");
  const std::wstring folder = separator == std::wstring::npos ? std::wstring() : finalPath.substr(0, separator + 1);
  // A fresh random name each try: a file left by a run that was killed, or
  // planted by someone else, is never opened, only stepped around.
  for (int attempt = 0; attempt < 32; ++attempt) {
    const std::wstring suffix = hexDigits(randomBits());
    std::wstring name = finalPath + L"." + suffix + L".tmp";
    HANDLE file = createExclusive(name);
    DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      // Too long a name, most likely: a short one in the same folder.
      name = folder + L"tavrenik-" + suffix + L".tmp";
      file = createExclusive(name);
      error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (file == INVALID_HANDLE_VALUE) {
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    out.handle = outputHandle(file);
    temporaryPath = name;
    return true;
  }
  return false;
}

bool writeOutputFile(OutputFile& out, const char* data, size_t size) {
  return writeAllBytes(static_cast<intptr_t>(out.handle), data, size);
}

bool closeOutputFile(OutputFile& out) {
  return closeWrittenHandle(static_cast<intptr_t>(std::exchange(out.handle, OutputHandle::closed)));
}

bool replaceFile(const std::wstring& from, const std::wstring& to) {
  // A rename over the old file, in one step. (ReplaceFileW moves the old
  // file away before the new one arrives: a reader meanwhile finds none.)
  const DWORD toAttributes = GetFileAttributesW(to.c_str());
  if (toAttributes != INVALID_FILE_ATTRIBUTES && !takeSecurityAndAttributes(from, to, toAttributes)) return false;
  // A file open anywhere cannot be renamed over: another run looking at it,
  // a reader, a scanner. Such opens are brief, so the rename is tried again
  // for a while before it counts as failed.
  const ULONGLONG start = GetTickCount64();
  for (DWORD pause = 1;; pause = pause < 16 ? pause * 2 : pause) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || GetTickCount64() - start > 2000)
      return false;
    Sleep(pause);
  }
}

bool sameNewFile(const std::wstring& a, const std::wstring& b) {
  // The full path drops "." and "..", trailing dots and spaces, and gives
  // one separator; the folder then by its identity, the name letter case
  // aside, as NTFS compares names.
  auto split = [](const std::wstring& path, FileIdentity& folder, std::wstring& name) {
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
      full.assign(length, L'\0');
      length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (length == 0 || length >= full.size()) return false;
    full.resize(length);
    const size_t separator = full.find_last_of(L'\\');
    if (separator == std::wstring::npos || separator + 1 == full.size()) return false;
    name = full.substr(separator + 1);
    const PathFacts facts = pathFacts(full.substr(0, separator + 1));
    folder = facts.identity;
    return facts.identified && facts.kind == PathKind::Directory;
  };
  FileIdentity folderA, folderB;
  std::wstring nameA, nameB;
  return split(a, folderA, nameA) && split(b, folderB, nameB) && folderA == folderB &&
         CompareStringOrdinal(nameA.c_str(), static_cast<int>(nameA.size()), nameB.c_str(),
                              static_cast<int>(nameB.size()), TRUE) == CSTR_EQUAL;
}

void removeFile(const std::wstring& path) { DeleteFileW(path.c_str()); }

size_t readFileStart(const std::wstring& path, char* buffer, size_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // Only a file on disk: a console or a pipe would wait for input.
  if (GetFileType(file) != FILE_TYPE_DISK) size = 0;
  size_t filled = 0;
  while (filled < size) {
    DWORD n = 0;
    if (!ReadFile(file, buffer + filled, static_cast<DWORD>(size - filled), &n, nullptr) || n == 0) break;
    filled += n;
  }
  CloseHandle(file);
  return filled;
}

uint64_t randomBits() {
  unsigned int high = 0;
  unsigned int low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) {
    // No random source: the process and the clock still differ between runs.
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId();
  }
  return uint64_t{high} << 32 | low;
}

}  // namespace platform
