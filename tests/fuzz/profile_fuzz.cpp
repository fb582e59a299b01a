// Arbitrary bytes as a system profile, read for each set of parts a run may
// ask for. A profile that reads must hold only what the reader promises, and
// must read back the same once written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "locate/paths.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "profile/reader.h"
#include "profile/writer.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// Checks what was read, each table as a run asks for it included: false
// when reading a table found the profile bad.
bool checkProfile(SystemProfile& profile, ProfileParts parts) {
  check(!profile.folder.empty() && profile.folder.size() < 260);
  check(profile.modules.size() <= kMaxProfileModules);
  check(!profile.knownDlls || profile.knownDlls->size() <= kMaxKnownDlls);
  for (const ProfileModule& module : profile.modules) {
    const std::string name(profileName(profile, module));
    // Windows counts a name's length in UTF-16 units.
    check(!name.empty() && platform::utf16Length(platform::utf8ToWide(name)) <= 255);
    check(name.find_first_of("\\/:") == std::string::npos);
    check(findProfileModule(profile, name) == &module);
    const std::shared_ptr<const pe::ExportTable> exports = profileExports(profile, module);
    check(exports == nullptr || parts.exports);
    if (exports) {
      check(exports->slots.size() <= 0x10000);
      for (const pe::Forwarder& forwarder : exports->forwarders)
        check(forwarder.index < exports->slots.size() && exports->slots[forwarder.index] == pe::ExportSlot::Forwarder);
    }
  }
  check(!profile.apiSetSchema || parts.apiSetSchema);
  const std::string problem = profileProblem(profile);
  check(problem.find('\n') == std::string::npos);
  return problem.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const ProfileParts parts : {ProfileParts{}, ProfileParts{true, false}, ProfileParts{false, true},
                                   ProfileParts{true, true}}) {
    SystemProfile profile;
    std::string problem;
    if (!readProfileBytes(data, size, parts, profile, problem)) {
      check(!problem.empty() && problem.find('\n') == std::string::npos);
      continue;
    }
    if (!checkProfile(profile, parts) || !parts.apiSetSchema || !parts.exports) continue;
    // What was read, written again with the tables as read.
    std::vector<std::shared_ptr<const pe::ExportTable>> tables;
    for (const ProfileModule& module : profile.modules) tables.push_back(profileExports(profile, module));
    profile.exports = std::move(tables);
    std::string text;
    check(writeProfile(profile, false, [&](std::string_view piece) {
      text += piece;
      return true;
    }));
    SystemProfile again;
    check(readProfileBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), parts, again, problem));
    check(again.modules.size() == profile.modules.size() && again.folder == profile.folder);
  }
  return 0;
}
