// Windows compares module and file names with A-Z folded to a-z and every
// other character left as it is; this is that fold, and its upper-case
// counterpart, for narrow and wide text.
#pragma once

#include <string>
#include <utility>

namespace pe {

template <typename Char>
constexpr Char foldAscii(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c + (Char('a') - Char('A'))) : c;
}

template <typename Char>
constexpr Char raiseAscii(Char c) {
  return c >= Char('a') && c <= Char('z') ? static_cast<Char>(c - (Char('a') - Char('A'))) : c;
}

template <typename Char>
std::basic_string<Char> foldAsciiCase(std::basic_string<Char> text) {
  for (Char& c : text) c = foldAscii(c);
  return text;
}

inline std::string asciiLower(std::string text) { return foldAsciiCase(std::move(text)); }
inline std::wstring asciiLower(std::wstring text) { return foldAsciiCase(std::move(text)); }

}  // namespace pe
