// A system profile: what the checks need of a system directory (each image's
// name, machine, version and exports, and the API-set schema), captured once
// and read in place of the folder. One JSON document, gzip-compressed when
// its first bytes say so; see README, "Checking against a Windows you don't
// have".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pe/api_set_schema.h"
#include "pe/exports.h"

inline constexpr uint32_t kProfileSchema = 1;

// What a profile may hold, by what a real Windows has, the same for the
// capture and the reader (lengths in UTF-16 units).
inline constexpr size_t kMaxProfileModules = 16384;
inline constexpr size_t kMaxProfileHeadText = 255;   // "tool", "captured"
inline constexpr size_t kMaxProfileWindowsText = 2048;
inline constexpr size_t kMaxProfileFolder = 259;
inline constexpr size_t kMaxKnownDlls = 1024;
inline constexpr size_t kMaxKnownDllLength = 511;
// The address-table slots of an export table: as many as an ordinal can name.
inline constexpr uint32_t kMaxProfileTableSlots = 0x10000;

// A module of the profile. Its texts lie in SystemProfile::text, so that a
// profile of a thousand modules takes a few pages of memory (see
// profileName and profileVersion).
struct ProfileModule {
  uint32_t nameAt = 0;  // the name as on disk, in UTF-8
  uint16_t nameSize = 0;
  uint16_t machine = 0;  // 0: none could be read
  uint32_t versionAt = 0;  // as a found line shows it
  uint16_t versionSize = 0;  // 0: none
};

// The profile's file as a run that reads tables on demand keeps it
// (profile/reader.h).
struct ProfileSource;

// A profile as the run that opened it owns it: reading a table on demand
// changes it, so only its owner may.
struct SystemProfile {
  std::wstring folder;        // the system directory as captured
  wchar_t separator = L'\\';  // the capturing build's, for the paths found lines show
  std::string tool;           // "tavrenik 1.0.0"
  std::string captured;       // when, as the report's banner writes it
  std::optional<std::wstring> windows;                 // the Windows build only
  std::optional<std::vector<std::wstring>> knownDlls;  // the Windows build only
  // In order of their names with A-Z folded, each folded name once.
  std::vector<ProfileModule> modules;
  std::string text;  // the modules' names and versions
  // By module, the export tables held: all of them when captured, or when
  // read whole; none when tables are read on demand (see profileExports) or
  // not at all. Null: none.
  std::vector<std::shared_ptr<const pe::ExportTable>> exports;
  std::optional<pe::ApiSetSchema> apiSetSchema;        // none: the folder has no readable one
  // Kept open when export tables are read on demand.
  std::shared_ptr<ProfileSource> source;
};

// What a run reads of a profile besides its modules.
struct ProfileParts {
  bool apiSetSchema = false;
  bool exports = false;
};

// The order of module names: byte order with A-Z folded (negative, 0 or
// positive as a is before, equal to or after b). Names equal but for A-Z
// case follow one another in byte order.
int compareFolded(std::string_view a, std::string_view b);

// Whether the Windows build's registry facts fit a profile.
bool profileWindowsTextFits(const std::wstring& text);
bool profileKnownDllsFit(const std::vector<std::wstring>& names);

// The texts of `module`, a module of `profile`.
std::string_view profileName(const SystemProfile& profile, const ProfileModule& module);
std::string_view profileVersion(const SystemProfile& profile, const ProfileModule& module);

// Adds a module after the others, with its table when it is held; false when
// the texts no longer fit (4 GiB of them).
bool addProfileModule(SystemProfile& profile, std::string_view name, uint16_t machine, std::string_view version,
                      std::shared_ptr<const pe::ExportTable> exports = nullptr);

// The module `name` (UTF-8) matches with A-Z folded, or null: of several,
// the one spelled as `name`, else the first in byte order, as a folder's
// search picks.
const ProfileModule* findProfileModule(const SystemProfile& profile, const std::string& name);

// The path a found line shows for `name` in the captured folder.
std::wstring profilePath(const SystemProfile& profile, const std::wstring& name);
