// Synthetic program folders for the benchmark: small PE32+ modules with
// import tables, exported functions and version resources, built with the
// tests' PE builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// `modules` files in `dir` (made afresh): m00000.exe, the target, and
// m00001.dll onwards. Module i imports modules (k*i + j) mod `modules` for
// j = 1..k, so the first ones form a k-ary tree reaching every module and the
// rest point back into it, then KERNEL32.dll, which lies in the system
// directory. Every module exports 16 functions; from each module it imports
// three by name and one by ordinal, from KERNEL32.dll three by name. Returns
// false when a file cannot be written.
bool makeTreeFolder(const std::string& dir, int modules, int k);

// app.exe importing `dllName` and KERNEL32.dll, beside `dllName`, whose last
// section holds `rawBytes` bytes of raw data. Past the first page those bytes
// are a hole in the file, so a 1 GiB section costs no disk.
bool makeBigDllFolder(const std::string& dir, const std::string& dllName, uint32_t rawBytes);

// An EXE at `path` importing each of `names`, in order, and nothing else.
bool writeImporter(const std::string& path, const std::vector<std::string>& names);

// An EXE at `path` of about `fileBytes` bytes, nearly all import descriptors
// and one string of letters a little longer than there are descriptors.
// Every descriptor names the string's start or, when `shifted`, descriptor i
// names it from byte i on: thousands of distinct names, each longer than any
// path.
bool writeSharedNameImporter(const std::string& path, uint32_t fileBytes, bool shifted);

// real.dll (importing KERNEL32.dll) in `dir` (made afresh), `aliases`
// symbolic links to it named alias001.dll onwards, and app.exe importing
// real.dll and then every alias.
bool makeAliasFolder(const std::string& dir, int aliases);

// app.exe in `dir` (made afresh) importing `missing` names that lie nowhere,
// beside empty files that make `entries` entries in all.
bool makeCrowdedFolder(const std::string& dir, int entries, int missing);

// `dir` (made afresh) holding `entries` empty files.
bool makeFilledFolder(const std::string& dir, int entries);

}  // namespace bench
