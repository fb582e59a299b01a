// --save-profile: captures the system directory in effect as a profile.
#pragma once

#include "app/options.h"

// Writes the profile and a summary line on standard error. Returns 0, 2
// when the folder cannot be listed, or 3 when the file cannot be written.
int saveProfile(const Options& options, const char* toolVersion);
