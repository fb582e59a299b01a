/*
 * Keeps a profile's modules as small fixed-size records whose name and version are offsets into
 * the one shared `text` string, and appends new modules there. Lookup is a binary search over
 * `modules`, so callers must add modules already sorted by `compareFolded`. Among modules whose
 * names differ only in A-Z case, the lookup prefers an exact spelling. The remaining helpers check
 * registry facts against the profile's limits and build the path a found line shows.
 */
#include "profile/model.h"

#include <algorithm>

#include "platform/file_system.h"
#include "profile/shared_text.h"

int compareFolded(std::string_view a, std::string_view b) { return profile_text::compareFoldedNames(a, b); }

std::string_view profileName(const SystemProfile& profile, const ProfileModule& module) {
  return std::string_view(profile.text).substr(module.nameAt, module.nameSize);
}

std::string_view profileVersion(const SystemProfile& profile, const ProfileModule& module) {
  return std::string_view(profile.text).substr(module.versionAt, module.versionSize);
}

bool addProfileModule(SystemProfile& profile, std::string_view name, uint16_t machine, std::string_view version,
                      std::shared_ptr<const pe::ExportTable> exports) {
  // Each size must fit its uint16_t field and every offset its uint32_t field; checking before
  // `emplace_back` leaves the profile untouched on failure.
  if (name.size() > UINT16_MAX || version.size() > UINT16_MAX ||
      profile.text.size() + name.size() + version.size() > UINT32_MAX)
    return false;
  ProfileModule& module = profile.modules.emplace_back();
  module.nameAt = static_cast<uint32_t>(profile.text.size());
  module.nameSize = static_cast<uint16_t>(name.size());
  module.machine = machine;
  profile.text.append(name);
  module.versionAt = static_cast<uint32_t>(profile.text.size());
  module.versionSize = static_cast<uint16_t>(version.size());
  if (!version.empty()) profile.text.append(version);
  if (exports) {
    // `exports` grows only when a table is given, and `resize` pads earlier modules with null so
    // index i stays module i's. For example, a table given only for the third module leaves
    // `exports` as {null, null, table}.
    profile.exports.resize(profile.modules.size());
    profile.exports.back() = std::move(exports);
  }
  return true;
}

const ProfileModule* findProfileModule(const SystemProfile& profile, const std::string& name) {
  // `lower_bound` lands on the first module whose folded name is not below `name`, which is the
  // first of any case twins.
  auto at = std::lower_bound(profile.modules.begin(), profile.modules.end(), name,
                             [&profile](const ProfileModule& module, const std::string& key) {
                               return compareFolded(profileName(profile, module), key) < 0;
                             });
  if (at == profile.modules.end() || compareFolded(profileName(profile, *at), name) != 0) return nullptr;
  // The first of its twins is the first in byte order.
  for (auto twin = at; twin != profile.modules.end() && compareFolded(profileName(profile, *twin), name) == 0; ++twin) {
    // An exact byte match wins: asking for "Kernel32.dll" when "KERNEL32.DLL" and "Kernel32.dll"
    // both exist returns the second.
    if (profileName(profile, *twin) == name) return &*twin;
  }
  return &*at;
}

bool profileWindowsTextFits(const std::wstring& text) {
  return platform::utf16Length(text) <= kMaxProfileWindowsText;
}

bool profileKnownDllsFit(const std::vector<std::wstring>& names) {
  return names.size() <= kMaxKnownDlls && std::all_of(names.begin(), names.end(), [](const std::wstring& name) {
           return !name.empty() && platform::utf16Length(name) <= kMaxKnownDllLength;
         });
}

std::wstring profilePath(const SystemProfile& profile, const std::wstring& name) {
  // This keeps a folder that already ends in a separator from getting a second one, so
  // "C:\Windows\System32\" + "a.dll" gets no extra separator.
  const wchar_t last = profile.folder.back();
  if (last == L'\\' || last == L'/') return profile.folder + name;
  return profile.folder + profile.separator + name;
}
