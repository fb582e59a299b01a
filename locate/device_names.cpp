#include "locate/device_names.h"

#include "pe/ascii_fold.h"

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The component's name before its extension: from the final separator or
// colon (a colon right before a dot, as in "NUL:.txt", stays inside), up to
// the first dot, without trailing spaces and colons, A-Z raised.
std::wstring baseName(const std::wstring& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == L':') --end;
  size_t start = end;
  while (start > 0) {
    wchar_t c = path[start - 1];
    if (isSeparator(c) || (c == L':' && (start >= end || path[start] != L'.'))) break;
    --start;
  }
  std::wstring base = path.substr(start, end - start);
  base = base.substr(0, base.find(L'.'));
  while (!base.empty() && (base.back() == L' ' || base.back() == L':')) base.pop_back();
  for (wchar_t& c : base) c = pe::raiseAscii(c);
  return base;
}

bool isPortDigit(wchar_t c) {
  // Windows documents COM¹-COM³ and LPT¹-LPT³ (U+00B9, U+00B2, U+00B3) as
  // reserved too.
  return (c >= L'1' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
}

}  // namespace

bool isReservedDeviceName(const std::wstring& path) {
  const std::wstring base = baseName(path);
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL") return true;
  if (base == L"CONIN$" || base == L"CONOUT$") return true;
  return base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) &&
         isPortDigit(base[3]);
}
