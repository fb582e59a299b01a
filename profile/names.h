// Which names a profile may hold: the one rule of the capture and the reader.
#pragma once

#include <cstddef>
#include <string_view>

// The longest module name, in UTF-16 units, and the longest version text.
inline constexpr size_t kMaxProfileNameLength = 255;
inline constexpr size_t kMaxProfileVersionLength = 32;

// Why `name` (UTF-8) cannot be a module of a profile, or null when it can: a
// module's name must be a file name of the folder and nothing else.
const char* profileNameProblem(std::string_view name);
