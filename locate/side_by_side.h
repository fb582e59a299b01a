// Side-by-side assemblies, as Windows' loader finds a statically imported
// DLL through them: an image's activation context (the assemblies its
// manifest depends on, each probed for in the Windows folder's WinSxS store
// and then privately beside the application), and the lookup of a DLL name
// among the files of those assemblies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pe/manifest.h"

// An assembly found for a context: its identity (the version after any
// publisher policy), the folder its files lie in, and those files.
struct FoundAssembly {
  pe::AssemblyIdentity identity;
  std::wstring folder;
  std::vector<std::wstring> files;  // as the manifest names them
};

struct ActivationContext {
  std::wstring manifestPath;  // where the manifest was read; empty: the image has none
  std::vector<FoundAssembly> assemblies;
  // "NAME VERSION ARCH" of each required assembly that was not found.
  std::vector<std::wstring> missing;
  // "PATH: fault" for each manifest that could not be read.
  std::vector<std::wstring> notes;
};

// The Windows folder's WinSxS store: its manifests' file names, listed the
// first time a shared assembly is looked for, and the manifests read.
struct SideBySideStore {
  std::wstring winsxs;  // empty: no Windows folder
  bool listed = false;
  // The names in WinSxS\Manifests that end ".manifest", each with its ASCII
  // name folded to lower case, sorted on that: a reference's candidates are
  // one range of it.
  std::vector<std::pair<std::string, std::wstring>> manifestNames;
  std::map<std::wstring, pe::AssemblyManifest> read;  // by file name; a failed read is not kept
  std::set<std::wstring> compressed;  // store manifests found compressed, not read again
  // The files of a compressed assembly's folder, listed once a run.
  std::map<std::wstring, std::vector<std::wstring>> folderFiles;
};

// The store of the Windows folder `windowsDir` (empty: none).
SideBySideStore sideBySideStoreOf(const std::wstring& windowsDir);

// The activation context of the image at `imagePath`: its manifest resource
// `resourceId` (pe::kExeManifestId for the target, pe::kDllManifestId for a
// DLL) or, for the target only (`external`), `imagePath`.manifest beside it
// when it has none (the embedded one wins, as since Windows Server 2003).
// Private assemblies are probed for in the image's directory.
// `architecture`: the target's, as manifests spell it ("amd64", "x86").
ActivationContext contextOfImage(const std::wstring& imagePath, uint32_t resourceId, bool external,
                                 const std::string& architecture, SideBySideStore& store);

// The context a manifest at `manifestPath` (its bytes `bytes`) gives, with
// private assemblies probed for in `appDir`.
ActivationContext contextOfManifest(const std::wstring& manifestPath, const std::vector<uint8_t>& bytes,
                                    const std::wstring& appDir, const std::string& architecture,
                                    SideBySideStore& store);

// Where `name` (a DLL name as imported, UTF-8) lies among the files of the
// context's assemblies: its path, and `assembly` set to "NAME VERSION";
// empty when no assembly lists it.
std::wstring findInContext(const ActivationContext& context, const std::string& name, std::wstring& assembly);
