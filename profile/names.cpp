#include "profile/names.h"

#include <array>
#include <string>

#include "locate/device_names.h"
#include "locate/paths.h"
#include "platform/text.h"

namespace {

// The bytes of most module names: printable ASCII, no separator.
constexpr std::array<bool, 256> kPlainNameByte = [] {
  std::array<bool, 256> plain{};
  for (unsigned byte = 0x20; byte < 0x7F; ++byte) plain[byte] = byte != '\\' && byte != '/' && byte != ':';
  return plain;
}();

}  // namespace

const char* profileNameProblem(std::string_view name) {
  // A name of plain bytes alone is as many UTF-16 units long.
  size_t plain = 0;
  while (plain < name.size() && kPlainNameByte[static_cast<unsigned char>(name[plain])]) ++plain;
  size_t characters = plain;  // UTF-16 units
  for (size_t i = plain; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if ((c & 0xC0) != 0x80) characters += c >= 0xF0 ? 2 : 1;
    if (c < 0x20 || c == 0x7F) return "a module name holding a control character";
    if (c == '\\' || c == '/' || c == ':') return "a module name holding a path separator";
  }
  if (characters == 0 || characters > kMaxProfileNameLength) return "a module name that is empty or too long";
  if (name == "." || name == "..") return "a module name naming a folder";
  // Only a name beginning as a device's does ("CO", "PR", "AU", "NU", "LP"),
  // with no more than "CONOUT$" before its extension, may name one.
  const char first = static_cast<char>(name[0] | 0x20);
  const char second = name.size() > 1 ? static_cast<char>(name[1] | 0x20) : '\0';
  const bool deviceLike = (first == 'c' && second == 'o') || (first == 'p' && second == 'r') ||
                          (first == 'a' && second == 'u') || (first == 'n' && second == 'u') ||
                          (first == 'l' && second == 'p');
  if (!deviceLike) return nullptr;
  size_t stem = name.find('.');
  if (stem == std::string_view::npos) stem = name.size();
  while (stem > 0 && name[stem - 1] == ' ') --stem;
  if (stem <= 7 && isReservedDeviceName(platform::utf8ToWide(std::string(name)))) return "a module name naming a device";
  return nullptr;
}
