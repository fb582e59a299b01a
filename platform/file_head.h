// The first bytes of a file, read with ordinary reads: how the headers of a
// file that the system will not map as an image can still be looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_identity.h"

namespace platform {

// Sets `bytes` to the first `maxBytes` bytes of the file at `path`, or to all
// of it when it is shorter. False when it is not a file that can be opened
// and read; nothing but those bytes is read.
// With `identity`, also what names the file read (from the same opening).
bool readFileHead(const std::wstring& path, size_t maxBytes, std::vector<uint8_t>& bytes,
                  FileIdentity* identity = nullptr);

}  // namespace platform
