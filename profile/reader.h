// Opening a profile, and reading its export tables on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "profile/model.h"

// Reads the profile at `path`: false with `problem` set to one line naming
// what is wrong. Only the parts asked for are read past the modules, so a
// fault in a part a run does not read goes unseen by that run.
bool readProfile(const std::wstring& path, ProfileParts parts, SystemProfile& profile, std::string& problem);
// The same for the bytes of a profile file in memory.
bool readProfileBytes(const uint8_t* data, size_t size, ProfileParts parts, SystemProfile& profile,
                      std::string& problem);

// The export table of `module`, read the first time it is asked for when the
// profile was read with exports from an indexed gzip file (what --save-profile
// writes), so that a run inflates only the tables it checks. Null when the
// module has none, or when reading it failed: profileProblem then names what
// is wrong, and the profile is as bad as if it had been found so when read.
std::shared_ptr<const pe::ExportTable> profileExports(SystemProfile& profile, const ProfileModule& module);
// What went wrong reading a table on demand; empty when nothing did.
std::string profileProblem(const SystemProfile& profile);
