/*
 * Provides profile_io on Windows. A HANDLE is kept as the integer in ReadableHandle, and handleOf
 * turns it back. Each readAt is a single positioned ReadFile, so it may return fewer bytes than
 * asked for. The version text and the KnownDLLs names come from the registry under
 * HKEY_LOCAL_MACHINE, and each key is closed before its function returns.
 */
#include <windows.h>

#include "platform/folder_listing.h"
#include "platform/profile_io.h"

namespace platform {

namespace {

// openReadableFile stores no INVALID_HANDLE_VALUE, so the value -1 here means only closed.
HANDLE handleOf(const ReadableFile& file) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file.handle)); }

// A REG_SZ value of an open key; false when it is absent or of another type.
bool stringValue(HKEY key, const wchar_t* name, std::wstring& text) {
  wchar_t buffer[512] = {};
  DWORD type = 0;
  // One wchar_t is held back, so the buffer keeps a terminating zero even when the stored value
  // has none: 512 characters gives 1022 bytes asked.
  DWORD bytes = sizeof buffer - sizeof(wchar_t);
  // A REG_EXPAND_SZ value is also taken, as its stored, unexpanded text.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  // bytes counts what was written; the stored terminator, if any, is stripped next.
  text.assign(buffer, bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return true;
}

}  // namespace

bool openReadableFile(const std::wstring& path, ReadableFile& file) {
  closeReadableFile(file);
  // Sharing write as well lets a file another process has open for writing still be opened.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Only a file on a disk: a pipe or a device could keep a read waiting.
  LARGE_INTEGER size{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
    CloseHandle(h);
    return false;
  }
  file.handle = static_cast<ReadableHandle>(reinterpret_cast<intptr_t>(h));
  file.size = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool readAt(ReadableFile& file, uint64_t offset, void* into, size_t capacity, size_t& got) {
  // ReadFile takes a DWORD count, so a single read is capped at 2^30 bytes and the caller loops
  // for more.
  DWORD chunk = capacity > 0x40000000u ? 0x40000000u : static_cast<DWORD>(capacity);
  DWORD n = 0;
  got = 0;
  if (offset > static_cast<uint64_t>(INT64_MAX)) return true;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  // The offset is split into 32-bit halves: 0x100000010 gives Offset 0x10, OffsetHigh 1.
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // Reading at or past the end counts as end of file: true, with 0 bytes.
  if (!ReadFile(handleOf(file), into, chunk, &n, &at)) return GetLastError() == ERROR_HANDLE_EOF;
  got = n;
  return true;
}

void closeReadableFile(ReadableFile& file) {
  if (isOpen(file)) CloseHandle(handleOf(file));
  file.handle = ReadableHandle::closed;
}

bool listFolderFiles(const std::wstring& dir, std::vector<std::wstring>& names) {
  return listFolder(dir, [&](const FolderEntry& entry) {
    if (entry.kind == EntryKind::File) names.push_back(entry.name);
  });
}

bool windowsVersionText(std::wstring& text) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return false;
  std::wstring product, display, build;
  stringValue(key, L"ProductName", product);
  // When DisplayVersion is absent, CSDVersion is used; when both are absent, the text is left
  // empty.
  if (!stringValue(key, L"DisplayVersion", display)) stringValue(key, L"CSDVersion", display);
  stringValue(key, L"CurrentBuildNumber", build);
  DWORD ubr = 0, type = 0, bytes = sizeof ubr;
  // UBR is used only when it is a REG_DWORD.
  const bool haveUbr = RegQueryValueExW(key, L"UBR", nullptr, &type, reinterpret_cast<BYTE*>(&ubr), &bytes) ==
                           ERROR_SUCCESS && type == REG_DWORD;
  RegCloseKey(key);
  text = product;
  // Parts join with spaces: "N", "V", "100" and UBR 5 give "N V (build 100.5)"; only a build gives
  // "(build 100)".
  if (!display.empty()) text += (text.empty() ? L"" : L" ") + display;
  if (!build.empty()) {
    text += (text.empty() ? L"(build " : L" (build ") + build;
    if (haveUbr) text += L"." + std::to_wstring(ubr);
    text += L")";
  }
  // False when the key holds none of the parts.
  return !text.empty();
}

bool knownDllNames(std::vector<std::wstring>& names) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  // The index cap bounds the loop even if the key never reports its end.
  for (DWORD i = 0; i < 4096; ++i) {
    wchar_t valueName[256];
    DWORD nameLength = 256;
    wchar_t data[512] = {};
    DWORD type = 0, bytes = sizeof data - sizeof(wchar_t);
    LONG r = RegEnumValueW(key, i, valueName, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    if (r == ERROR_NO_MORE_ITEMS) break;
    // Values that are not REG_SZ, or that do not fit the buffers, are passed over; the value name
    // is unused.
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    std::wstring name(data, bytes / sizeof(wchar_t));
    while (!name.empty() && name.back() == L'\0') name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  RegCloseKey(key);
  return true;
}

}  // namespace platform
