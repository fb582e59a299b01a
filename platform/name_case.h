// Letter case as Windows compares file names: through an upper-case table,
// one UTF-16 unit at a time. The Linux emulation matches names with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The unit's upper case in Windows' table: its simple upper-case mapping
// when that lowers back to it, else the unit itself. Surrogates are their
// own upper case, so characters beyond U+FFFF never fold.
uint16_t upcaseUnit(uint16_t unit);

// Appends to `key` the key a name (UTF-8, as Linux holds it) compares by:
// each character of the BMP raised through the table; characters beyond it,
// and bytes that are not valid UTF-8, kept as they are. Two names are one to
// Windows exactly when their keys are equal.
void appendNameKey(std::string& key, std::string_view name);

}  // namespace platform
