// Synthetic program folders for the benchmark: small PE32+ modules with
// import tables and version resources, built with the tests' PE builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// `modules` files in `dir` (made afresh): m00000.exe, the target, and
// m00001.dll onwards. Module i imports modules (k*i + j) mod `modules` for
// j = 1..k, so the first ones form a k-ary tree reaching every module and the
// rest point back into it, then KERNEL32.dll, which lies in the system
// directory. Returns false when a file cannot be written.
bool makeTreeFolder(const std::string& dir, int modules, int k);

// app.exe importing `dllName` and KERNEL32.dll, beside `dllName`, whose last
// section holds `rawBytes` bytes of raw data. Past the first page those bytes
// are a hole in the file, so a 1 GiB section costs no disk.
bool makeBigDllFolder(const std::string& dir, const std::string& dllName, uint32_t rawBytes);

// An EXE at `path` importing each of `names`, in order, and nothing else.
bool writeImporter(const std::string& path, const std::vector<std::string>& names);

}  // namespace bench
