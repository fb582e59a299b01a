// Arbitrary bytes as a side-by-side manifest: read within its bounds, or
// refused with a fault named.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pe/manifest.h"

namespace {

// True when each of the identity's six text attributes is at most kMaxManifestAttribute bytes
// long; an empty attribute passes.
bool withinBound(const pe::AssemblyIdentity& identity) {
  for (const std::string* value : {&identity.type, &identity.name, &identity.version,
                                   &identity.processorArchitecture, &identity.publicKeyToken, &identity.language}) {
    if (value->size() > pe::kMaxManifestAttribute) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pe::AssemblyManifest manifest;
  std::string fault;
  // A refused manifest must name its fault: an empty fault string on refusal aborts the run.
  if (!pe::parseManifest(data, size, manifest, fault)) {
    if (fault.empty()) std::abort();
    return 0;
  }
  if (!withinBound(manifest.identity)) std::abort();
  // Each dependency's identity is held to the same bound as the manifest's own.
  for (const pe::DependentAssembly& dependency : manifest.dependencies) {
    if (!withinBound(dependency.identity)) std::abort();
  }
  for (const std::string& file : manifest.files) {
    // Each listed file name must be nonempty and within the attribute bound.
    if (file.empty() || file.size() > pe::kMaxManifestAttribute) std::abort();
  }
  return 0;
}
