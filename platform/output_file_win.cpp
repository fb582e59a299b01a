#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include <cstdio>
#include <utility>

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
      facts.finalPath = path;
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
  // An existing file keeps its own security and attributes.
  if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return true;
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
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
