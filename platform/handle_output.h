// Writing through an open handle, whatever it leads to: the one loop behind
// the report log, the spool, a document's output file and standard output,
// each of which keeps its own handle type and rules. Here a handle is the
// system's value behind any of them (a descriptor on Linux, a HANDLE on
// Windows), -1 when closed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Writes all `size` bytes, in as few writes as the system allows, waiting
// while a pipe handed over in non-blocking mode is full. False when a write
// failed or `handle` is -1.
bool writeAllBytes(intptr_t handle, const char* data, size_t size);

// Closes `handle` unless it is -1. False when closing reports an error (a
// write the system had deferred).
bool closeWrittenHandle(intptr_t handle);

}  // namespace platform
