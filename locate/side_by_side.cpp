/*
 * Builds the activation context of an image or manifest and finds imported DLLs through it. The
 * root manifest is parsed, then a Prober resolves its dependencies breadth-first: first in the
 * WinSxS store when the reference carries a public key token, then privately beside the
 * application. Each found assembly's own dependencies join the queue until kMaxAssemblies are
 * found. The SideBySideStore outlives each context and caches the sorted store listing, parsed
 * manifests, compressed names and folder listings, so passing one store to every call spares
 * repeated reads. findInContext then maps an imported DLL name to a file of one found assembly.
 */
#include "locate/side_by_side.h"

#include <algorithm>
#include <set>
#include <utility>

#include "locate/paths.h"
#include "pe/ascii_fold.h"
#include "platform/file_head.h"
#include "platform/file_system.h"
#include "platform/mapped_image.h"
#include "platform/profile_io.h"
#include "platform/text.h"

namespace {

// A context takes at most this many assemblies, dependencies of
// dependencies included: a ring of manifests naming each other ends here.
constexpr size_t kMaxAssemblies = 64;

// Only A-Z are folded, so "AMD64" equals "amd64" but other letters must match exactly.
bool equalFolded(const std::string& a, const std::string& b) { return pe::asciiLower(a) == pe::asciiLower(b); }

bool sameVersion(const std::string& a, const std::string& b) {
  uint64_t x = 0;
  uint64_t y = 0;
  // Both texts are packed to 64-bit numbers; when either fails to parse the versions count as
  // different.
  return pe::parseAssemblyVersion(a, x) && pe::parseAssemblyVersion(b, y) && x == y;
}

// A name that could lead out of the folder it is joined to.
bool leavesFolder(const std::wstring& name) {
  // Rejects empty names, any path separator or drive colon, and the dot names, so a joined path
  // stays one level inside the folder; "..\x" fails on its backslash.
  return name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos || name == L"." || name == L"..";
}

// The file name as ASCII, lower case; empty when it holds anything else
// (no store manifest is named so).
std::string asciiName(const std::wstring& name) {
  std::string text;
  for (wchar_t c : name) {
    // One character outside 1..0x7F empties the whole result, and listStore then drops the name
    // because it cannot end ".manifest".
    if (c <= 0 || c >= 0x80) return std::string();
    text += static_cast<char>(c);
  }
  return pe::asciiLower(text);
}

std::wstring identityText(const pe::AssemblyIdentity& identity) {
  std::string text = identity.name;
  // Gives "NAME VERSION ARCH", skipping an empty part; the public key token is never shown.
  for (const std::string* part : {&identity.version, &identity.processorArchitecture}) {
    if (!part->empty()) text += " " + *part;
  }
  return platform::utf8ToWide(text);
}

bool readManifestFile(const std::wstring& path, std::vector<uint8_t>& bytes) {
  // Asks for one byte past pe::kMaxManifestBytes, so a file over the limit comes back longer than
  // one exactly at it.
  return platform::readFileHead(path, pe::kMaxManifestBytes + 1, bytes);
}

// The manifest resource `id` of the image at `path`; false when it has none
// or it cannot be read.
bool readImageManifest(const std::wstring& path, uint32_t id, std::vector<uint8_t>& bytes) {
  platform::MappedImage image;
  // The image stays mapped only for this call; the resource ends up in `bytes`.
  return platform::mapImage(path, image) && pe::readManifestResource(pe::readImage(image.view), id, bytes);
}

// Holds references to the target's architecture, the shared store and the context being filled,
// for one contextOfManifest call.
struct Prober {
  const std::string& architecture;
  SideBySideStore& store;
  ActivationContext& context;

  bool parse(const std::wstring& path, const std::vector<uint8_t>& bytes, pe::AssemblyManifest& manifest) {
    std::string fault;
    if (pe::parseManifest(bytes.data(), bytes.size(), manifest, fault)) return true;
    // A bad manifest becomes a note, and probing goes on with the next candidate.
    context.notes.push_back(path + L": " + platform::utf8ToWide(fault));
    return false;
  }

  // The reference's architecture as candidates must state it: "*" is the
  // target's own; none matches any.
  bool architectureMatches(const std::string& wanted, const std::string& stated) const {
    if (wanted.empty()) return true;
    // With architecture "amd64", wanted "*" compares "amd64" with the stated one.
    return equalFolded(wanted == "*" ? architecture : wanted, stated);
  }

  bool matches(const pe::AssemblyIdentity& wanted, const pe::AssemblyIdentity& stated) const {
    // The token is compared folded as well, so an empty wanted token matches only an empty stated
    // one.
    return equalFolded(wanted.name, stated.name) && sameVersion(wanted.version, stated.version) &&
           architectureMatches(wanted.processorArchitecture, stated.processorArchitecture) &&
           equalFolded(wanted.publicKeyToken, stated.publicKeyToken);
  }

  void listStore() {
    if (store.listed) return;
    // Set before the early return, so a store without a folder is not listed again.
    store.listed = true;
    if (store.winsxs.empty()) return;
    std::vector<std::wstring> names;
    platform::listFolderFiles(joinPath(store.winsxs, L"Manifests"), names);
    for (std::wstring& name : names) {
      std::string ascii = asciiName(name);
      if (ascii.ends_with(".manifest")) store.manifestNames.emplace_back(std::move(ascii), std::move(name));
    }
    // Pairs sort on the folded ASCII name first, the order storeCandidates' lower_bound needs.
    std::sort(store.manifestNames.begin(), store.manifestNames.end());
  }

  // The store's manifests whose names begin `prefix` (lower case): the
  // store names each ARCH_NAME_TOKEN_VERSION_LANGUAGE_HASH.manifest.
  std::vector<std::wstring> storeCandidates(const std::string& prefix) {
    listStore();
    std::vector<std::wstring> found;
    auto at = std::lower_bound(store.manifestNames.begin(), store.manifestNames.end(), prefix,
                               [](const auto& entry, const std::string& key) { return entry.first < key; });
    // Names sharing the prefix lie together after the lower bound; the walk stops at the first
    // name that does not begin with it.
    for (; at != store.manifestNames.end() && at->first.starts_with(prefix); ++at) found.push_back(at->second);
    return found;
  }

  // A store manifest read once per run; null when it cannot be read.
  const pe::AssemblyManifest* storeManifest(const std::wstring& fileName, bool& compressed) {
    compressed = store.compressed.count(fileName) != 0;
    if (compressed) return nullptr;
    // A manifest parsed earlier in the run is returned from the cache.
    if (auto at = store.read.find(fileName); at != store.read.end()) return &at->second;
    const std::wstring path = joinPath(joinPath(store.winsxs, L"Manifests"), fileName);
    std::vector<uint8_t> bytes;
    if (!readManifestFile(path, bytes)) return nullptr;
    // Windows 8 and later keep the store's manifests compressed: the file
    // name then tells the identity, and the folder holds the files.
    if (bytes.size() >= 3 && bytes[0] == 'D' && bytes[1] == 'C' && bytes[2] == 'M') {
      compressed = true;
      store.compressed.insert(fileName);
      return nullptr;
    }
    pe::AssemblyManifest manifest;
    if (!parse(path, bytes, manifest)) return nullptr;
    // Only a parsed manifest is cached; a failed read or parse is tried again next time.
    return &store.read.emplace(fileName, std::move(manifest)).first->second;
  }

  // The version a publisher policy in the store binds `wanted` to, else its
  // own: the policy "policy.MAJOR.MINOR.NAME" of the highest version whose
  // redirection covers it.
  std::string policyVersion(const pe::AssemblyIdentity& wanted) {
    uint64_t version = 0;
    // Without a token or a readable version no policy applies.
    if (wanted.publicKeyToken.empty() || !pe::parseAssemblyVersion(wanted.version, version)) return wanted.version;
    const std::string arch = wanted.processorArchitecture == "*" ? architecture : wanted.processorArchitecture;
    // The major is the top 16 bits and the minor the next 16; a version whose top two parts are 6
    // and 0 looks for "policy.6.0.NAME".
    const std::string policy = "policy." + std::to_string(version >> 48) + "." +
                               std::to_string((version >> 32) & 0xFFFF) + "." + wanted.name;
    std::string bound = wanted.version;
    uint64_t newest = 0;
    const std::string prefix = pe::asciiLower(arch + "_" + policy + "_" + wanted.publicKeyToken + "_");
    for (const std::wstring& name : storeCandidates(prefix)) {
      bool compressed = false;
      const pe::AssemblyManifest* manifest = storeManifest(name, compressed);
      if (compressed) {
        // Its redirections cannot be read; a policy binds every older
        // version of its major and minor to its own, the version its name
        // carries.
        const std::string ascii = asciiName(name);
        // The version is the text after the prefix up to the next underscore, the store's VERSION
        // field.
        const std::string policyVersionText = ascii.substr(prefix.size(), ascii.find('_', prefix.size()) - prefix.size());
        uint64_t policyAt = 0;
        // A compressed policy binds only at or above the wanted version and not below the newest
        // one taken.
        if (pe::parseAssemblyVersion(policyVersionText, policyAt) && policyAt >= version && policyAt >= newest) {
          bound = policyVersionText;
          newest = policyAt;
        }
        continue;
      }
      uint64_t policyAt = 0;
      // A readable policy older than the newest taken is skipped; an equal one may bind again.
      if (manifest == nullptr || !pe::parseAssemblyVersion(manifest->identity.version, policyAt) || policyAt < newest)
        continue;
      for (const pe::DependentAssembly& dependency : manifest->dependencies) {
        if (!equalFolded(dependency.identity.name, wanted.name)) continue;
        for (const pe::BindingRedirect& redirect : dependency.redirects) {
          uint64_t first = 0;
          uint64_t last = 0;
          if (pe::parseAssemblyVersion(redirect.oldFirst, first) && pe::parseAssemblyVersion(redirect.oldLast, last) &&
              first <= version && version <= last) {
            // The last redirect whose inclusive range covers the version wins within a policy.
            bound = redirect.newVersion;
            newest = policyAt;
          }
        }
      }
    }
    return bound;
  }

  bool inStore(const pe::AssemblyIdentity& wanted, FoundAssembly& found, pe::AssemblyManifest& manifest) {
    const std::string arch = wanted.processorArchitecture == "*" ? architecture : wanted.processorArchitecture;
    const std::string prefix =
        pe::asciiLower(arch + "_" + wanted.name + "_" + wanted.publicKeyToken + "_" + wanted.version + "_");
    for (const std::wstring& name : storeCandidates(prefix)) {
      // Every listed name ends in ".manifest", nine characters, and the assembly's folder carries
      // the stem.
      const std::wstring stem = name.substr(0, name.size() - 9);  // less ".manifest"
      bool compressed = false;
      const pe::AssemblyManifest* read = storeManifest(name, compressed);
      // A readable manifest must match the identity; a compressed one is taken on the strength of
      // its name.
      if (read != nullptr && !matches(wanted, read->identity)) continue;
      if (read == nullptr && !compressed) continue;
      found.folder = joinPath(store.winsxs, stem);
      if (read != nullptr) {
        manifest = *read;
        found.identity = read->identity;
        for (const std::string& file : read->files) found.files.push_back(platform::utf8ToWide(file));
      } else {
        found.identity = wanted;
        // A compressed assembly's folder is listed once per store and its listing reused.
        auto [files, added] = store.folderFiles.try_emplace(found.folder);
        if (added) platform::listFolderFiles(found.folder, files->second);
        found.files = files->second;
      }
      return true;
    }
    return false;
  }

  // Private probing in `appDir`: NAME.dll (its manifest resource 1),
  // NAME.manifest, NAME\NAME.dll, NAME\NAME.manifest.
  bool privately(const std::wstring& appDir, const pe::AssemblyIdentity& wanted, FoundAssembly& found,
                 pe::AssemblyManifest& manifest) {
    const std::wstring name = platform::utf8ToWide(wanted.name);
    // The name comes from a manifest and could otherwise point outside `appDir`.
    if (leavesFolder(name)) return false;
    const std::wstring folders[] = {appDir, joinPath(appDir, name)};
    for (const std::wstring& folder : folders) {
      // NAME.dll before NAME.manifest, in `appDir` before its NAME subfolder; the first match
      // wins.
      for (bool image : {true, false}) {
        const std::wstring path = joinPath(folder, name + (image ? L".dll" : L".manifest"));
        if (!isRegularFile(path)) continue;
        std::vector<uint8_t> bytes;
        if (image ? !readImageManifest(path, pe::kExeManifestId, bytes) : !readManifestFile(path, bytes)) continue;
        if (!parse(path, bytes, manifest) || !manifest.hasIdentity || !matches(wanted, manifest.identity)) continue;
        found.identity = manifest.identity;
        found.folder = folder;
        for (const std::string& file : manifest.files) found.files.push_back(platform::utf8ToWide(file));
        return true;
      }
    }
    return false;
  }

  void resolve(const std::wstring& appDir, const pe::AssemblyManifest& root) {
    // Found assemblies append to this queue while `next` walks it, giving breadth-first order.
    std::vector<pe::DependentAssembly> queue = root.dependencies;
    std::set<std::string> tried;
    // Only found assemblies count toward the limit; missing ones do not.
    for (size_t next = 0; next < queue.size() && context.assemblies.size() < kMaxAssemblies; ++next) {
      pe::AssemblyIdentity wanted = queue[next].identity;
      // Made concrete before probing, so policies, store prefixes and missing texts use the
      // target's architecture.
      if (wanted.processorArchitecture == "*") wanted.processorArchitecture = architecture;
      // Each name is probed once, found or not: a manifest naming one
      // assembly thousands of times costs one probe.
      if (!tried.insert(pe::asciiLower(wanted.name)).second) continue;
      // The policy's version is the one looked for, in the store and privately alike.
      wanted.version = policyVersion(wanted);
      FoundAssembly found;
      pe::AssemblyManifest manifest;
      // Shared assemblies need a token; without one, or when the store lacks it, private probing
      // follows.
      if ((!wanted.publicKeyToken.empty() && inStore(wanted, found, manifest)) ||
          privately(appDir, wanted, found, manifest)) {
        context.assemblies.push_back(std::move(found));
        queue.insert(queue.end(), manifest.dependencies.begin(), manifest.dependencies.end());
      } else if (!queue[next].optional) {
        context.missing.push_back(identityText(wanted));
      }
    }
  }
};

}  // namespace

SideBySideStore sideBySideStoreOf(const std::wstring& windowsDir) {
  SideBySideStore store;
  if (!windowsDir.empty()) {
    platform::addLookupFolder(windowsDir);
    // With no Windows folder `winsxs` stays empty and listStore finds nothing.
    store.winsxs = joinPath(windowsDir, L"WinSxS");
  }
  return store;
}

ActivationContext contextOfManifest(const std::wstring& manifestPath, const std::vector<uint8_t>& bytes,
                                    const std::wstring& appDir, const std::string& architecture,
                                    SideBySideStore& store) {
  ActivationContext context;
  context.manifestPath = manifestPath;
  Prober prober{architecture, store, context};
  pe::AssemblyManifest manifest;
  // When the root manifest cannot be parsed, the context holds its path and one note.
  if (prober.parse(manifestPath, bytes, manifest)) prober.resolve(appDir, manifest);
  return context;
}

ActivationContext contextOfImage(const std::wstring& imagePath, uint32_t resourceId, bool external,
                                 const std::string& architecture, SideBySideStore& store) {
  std::vector<uint8_t> bytes;
  const std::wstring appDir = parentDir(imagePath);
  // The embedded resource wins; a manifest file beside the image is read only when allowed and
  // none is embedded.
  if (readImageManifest(imagePath, resourceId, bytes)) {
    return contextOfManifest(imagePath, bytes, appDir, architecture, store);
  }
  const std::wstring beside = imagePath + L".manifest";
  if (external && isRegularFile(beside) && readManifestFile(beside, bytes)) {
    return contextOfManifest(beside, bytes, appDir, architecture, store);
  }
  return {};
}

std::wstring findInContext(const ActivationContext& context, const std::string& name, std::wstring& assembly) {
  // Folding only ASCII letters, as Windows compares module names.
  const std::wstring wanted = pe::asciiLower(platform::utf8ToWide(name));
  for (const FoundAssembly& found : context.assemblies) {
    for (const std::wstring& file : found.files) {
      // Manifest file names that would leave the assembly's folder are never returned.
      if (leavesFolder(file) || pe::asciiLower(file) != wanted) continue;
      // The first assembly, in resolution order, that lists the name gives the answer.
      assembly = platform::utf8ToWide(found.identity.name + " " + found.identity.version);
      return joinPath(found.folder, file);
    }
  }
  return std::wstring();
}
