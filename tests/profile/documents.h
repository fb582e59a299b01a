// Profile documents for the profile layer's tests: written by the writer, or
// compressed by hand as other programs would.
#pragma once

#include <zlib.h>

#include <string>

#include "profile/model.h"

namespace profile_documents {

// `text` as one finished deflate stream: raw (the default window bits), or
// with 16 + MAX_WBITS a gzip member.
std::string deflated(const std::string& text, int level = 9, int windowBits = -MAX_WBITS);

// `text` as one gzip member without tavrenik's index.
std::string gzipped(const std::string& text);

// Gives `profile` a schema of one contract, api-ms-win-core-synch-l1-2-0 to
// kernelbase.dll.
void addSampleSchema(SystemProfile& profile);

// `profile` as the writer writes it.
std::string written(const SystemProfile& profile, bool gzip = false);

}  // namespace profile_documents
