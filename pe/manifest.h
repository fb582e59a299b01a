// Side-by-side manifests: the XML an image carries as a resource, or that
// lies beside it, naming the assembly it is (its identity), the assemblies
// it depends on, and the files an assembly holds. Read from untrusted bytes:
// bounded in size and depth, no document type (so no entity of any kind
// expanded), UTF-8 or UTF-16 with its byte-order mark; anything else is a
// fault, named in one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe/headers.h"
#include "pe/image_view.h"
#include "pe/read_status.h"

namespace pe {

// What a manifest may hold at most: larger is a fault, not a cut.
inline constexpr size_t kMaxManifestBytes = 1 << 20;
inline constexpr size_t kMaxManifestDepth = 64;
inline constexpr size_t kMaxManifestAttribute = 1024;  // bytes of one attribute value, as UTF-8

// The resource IDs Windows reads a manifest from: an EXE's process-default
// one, and a DLL's own for its static imports.
inline constexpr uint32_t kExeManifestId = 1;
inline constexpr uint32_t kDllManifestId = 2;

// An assemblyIdentity's attributes as written (UTF-8); absent ones empty.
struct AssemblyIdentity {
  std::string type;
  std::string name;
  std::string version;
  std::string processorArchitecture;
  std::string publicKeyToken;
  std::string language;
};

// A publisher policy's redirection: versions from `oldFirst` to `oldLast`
// (one version when the attribute holds no range) are bound to `newVersion`.
struct BindingRedirect {
  std::string oldFirst;
  std::string oldLast;
  std::string newVersion;
};

struct DependentAssembly {
  AssemblyIdentity identity;
  bool optional = false;  // <dependency optional="yes">: its absence stops nothing
  std::vector<BindingRedirect> redirects;
};

struct AssemblyManifest {
  bool hasIdentity = false;
  AssemblyIdentity identity;
  std::vector<DependentAssembly> dependencies;
  std::vector<std::string> files;  // the <file name=...> of the assembly
};

// Reads the manifest in `size` bytes at `data`. False with `fault` set to
// one line (no file name) naming the first thing wrong.
bool parseManifest(const uint8_t* data, size_t size, AssemblyManifest& manifest, std::string& fault);

// Where the image's manifest resource `id` (its first language) lies: Read
// with `rva` and `size`, Absent when there is none, else the status of the
// table that failed. Its bytes may still lie outside the view.
ReadStatus findManifestResource(const Image& image, uint32_t id, uint32_t& rva, uint32_t& size);

// The bytes of the image's manifest resource `id`, at most kMaxManifestBytes
// + 1 of them (one more than a manifest may have, so that the reader can tell
// one too large); false when there is none or its bytes cannot be read.
bool readManifestResource(const Image& image, uint32_t id, std::vector<uint8_t>& bytes);

// A version "a.b.c.d" (each part 0-65535) as one number for comparison;
// false when it is not of that form.
bool parseAssemblyVersion(const std::string& text, uint64_t& version);

}  // namespace pe
