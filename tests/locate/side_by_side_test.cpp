/*
 * Builds a fake Windows folder in a temporary directory, with a WinSxS store of manifests and
 * payload files plus an application folder holding private assemblies. It checks how
 * contextOfManifest binds an application manifest's dependencies and how findInContext answers a
 * DLL name from the resulting context. Layout sets the files up once per test. context() wraps
 * dependency XML as the application's manifest bytes and reads the store afresh on each call. A
 * last test checks which rule findByLoader reports for known DLLs and for the Windows folders.
 */
#include "locate/side_by_side.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "locate/loader_search.h"
#include "locate/paths.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Shared-assembly token used by every store assembly, and also written into each store folder
// stem.
constexpr const char* kToken = "0123456789abcdef";

// Writes an assemblyIdentity element. An empty arch or token leaves that attribute out, as the
// private assemblies do with their token, while an empty version is still written as version="".
std::string identity(const std::string& name, const std::string& version, const std::string& arch,
                     const std::string& token, const std::string& type = "win32") {
  std::string text = "<assemblyIdentity type=\"" + type + "\" name=\"" + name + "\" version=\"" + version + "\"";
  if (!arch.empty()) text += " processorArchitecture=\"" + arch + "\"";
  if (!token.empty()) text += " publicKeyToken=\"" + token + "\"";
  return text + "/>";
}

std::string assembly(const std::string& body) {
  return "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">" + body + "</assembly>";
}

// optional="yes" marks a dependency whose absence, per the cases below, adds nothing to missing.
std::string dependency(const std::string& identityText, const std::string& extra = "", bool optional = false) {
  return std::string(optional ? "<dependency optional=\"yes\">" : "<dependency>") + "<dependentAssembly>" +
         identityText + extra + "</dependentAssembly></dependency>";
}

// Creates the parent folders first, since store stems and private folders are nested.
void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  writeTestFile(path, content);
}

// A Windows folder with a store of four assemblies and a publisher policy,
// and an application folder with private assemblies.
struct Layout {
  fs::path root = makeTestDir();
  fs::path windows = root / "Windows";
  fs::path app = root / "app";

  // The manifest goes in WinSxS/Manifests under the stem's name. The payload, when one is named,
  // goes in a WinSxS folder of the same stem and holds just "MZ".
  void storeAssembly(const std::string& stem, const std::string& manifest, const std::string& file) {
    put(windows / "WinSxS" / "Manifests" / (stem + ".manifest"), manifest);
    if (!file.empty()) put(windows / "WinSxS" / stem / file, "MZ");
  }

  Layout() {
    storeAssembly("amd64_tvk.shared_0123456789abcdef_1.2.0.0_none_00000000",
                  assembly(identity("Tvk.Shared", "1.2.0.0", "amd64", kToken) + "<file name=\"shared.dll\"/>"),
                  "shared.dll");
    storeAssembly("amd64_policy.1.0.tvk.shared_0123456789abcdef_1.2.0.0_none_11111111",
                  assembly(identity("policy.1.0.Tvk.Shared", "1.2.0.0", "amd64", kToken, "win32-policy") +
                           dependency(identity("Tvk.Shared", "", "amd64", kToken),
                                      "<bindingRedirect oldVersion=\"1.0.0.0-1.1.65535.65535\" newVersion=\"1.2.0.0\"/>")),
                  "");
    // As Windows 8 and later keep them: compressed, so the name and the
    // folder tell all.
    storeAssembly("amd64_tvk.packed_0123456789abcdef_2.0.1.0_none_22222222", "DCM\x01compressed", "packed.dll");
    storeAssembly("amd64_policy.2.0.tvk.packed_0123456789abcdef_2.0.1.0_none_55555555", "DCM\x01compressed", "");
    // The file element is never closed, so reading this manifest fails and becomes a note.
    storeAssembly("amd64_tvk.broken_0123456789abcdef_1.0.0.0_none_33333333", "<assembly><file></assembly>", "");
    // One that depends on another: both join the context.
    storeAssembly("amd64_tvk.outer_0123456789abcdef_3.0.0.0_none_44444444",
                  assembly(identity("Tvk.Outer", "3.0.0.0", "amd64", kToken) + "<file name=\"outer.dll\"/>" +
                           dependency(identity("Tvk.Shared", "1.2.0.0", "amd64", kToken))),
                  "outer.dll");
    // Private assemblies carry no token, and only their manifests are written. The expected
    // private.dll and flat.dll paths therefore follow from where each manifest lies: one in a
    // folder named for the assembly, one beside the program.
    put(app / "Tvk.Private" / "Tvk.Private.manifest",
                  assembly(identity("Tvk.Private", "1.0.0.0", "amd64", "") + "<file name=\"private.dll\"/>"));
    put(app / "Tvk.Flat.manifest",
                  assembly(identity("Tvk.Flat", "4.0.0.0", "amd64", "") + "<file name=\"flat.dll\"/>"));
  }

  // The application manifest is handed over as bytes under the name app/app.exe.manifest and is
  // never written to disk. amd64 is the target architecture, which a "*" request takes.
  ActivationContext context(const std::string& dependencies) {
    const std::string text = assembly(dependencies);
    SideBySideStore store = sideBySideStoreOf(windows.wstring());
    return contextOfManifest((app / "app.exe.manifest").wstring(), std::vector<uint8_t>(text.begin(), text.end()),
                             app.wstring(), "amd64", store);
  }
};

TEST(SideBySideTest, FindsSharedAndPrivateAssembliesAsWindowsProbes) {
  Layout layout;
  const std::wstring store = (layout.windows / "WinSxS").wstring();
  const std::wstring shared = joinPath(joinPath(store, L"amd64_tvk.shared_0123456789abcdef_1.2.0.0_none_00000000"),
                                       L"shared.dll");
  // missing holds the name, requested version and requested architecture of each required
  // dependency left unbound. assembly is the name, as the store spells it, and the bound version
  // of the assembly that answered.
  struct Case {
    const char* what;
    std::string dependencies;
    std::string name;       // looked up in the context
    std::wstring path;      // empty: not found
    std::wstring assembly;  // as the found line names it
    std::vector<std::wstring> missing;
  } cases[] = {
      {"shared, exact", dependency(identity("Tvk.Shared", "1.2.0.0", "amd64", kToken)), "SHARED.DLL", shared,
       L"Tvk.Shared 1.2.0.0", {}},
      {"names and tokens folded", dependency(identity("TVK.SHARED", "1.2.0.0", "AMD64", "0123456789ABCDEF")),
       "shared.dll", shared, L"Tvk.Shared 1.2.0.0", {}},
      {"the target's architecture for *", dependency(identity("Tvk.Shared", "1.2.0.0", "*", kToken)), "shared.dll",
       shared, L"Tvk.Shared 1.2.0.0", {}},
      {"bound by the publisher policy", dependency(identity("Tvk.Shared", "1.0.5.0", "amd64", kToken)),
       "shared.dll", shared, L"Tvk.Shared 1.2.0.0", {}},
      {"a version no policy covers", dependency(identity("Tvk.Shared", "1.3.0.0", "amd64", kToken)), "shared.dll",
       L"", L"", {L"Tvk.Shared 1.3.0.0 amd64"}},
      {"another architecture", dependency(identity("Tvk.Shared", "1.2.0.0", "x86", kToken)), "shared.dll", L"", L"",
       {L"Tvk.Shared 1.2.0.0 x86"}},
      {"another token", dependency(identity("Tvk.Shared", "1.2.0.0", "amd64", "fedcba9876543210")), "shared.dll",
       L"", L"", {L"Tvk.Shared 1.2.0.0 amd64"}},
      {"a compressed store manifest",
       dependency(identity("Tvk.Packed", "2.0.1.0", "amd64", kToken)), "packed.dll",
       joinPath(joinPath(store, L"amd64_tvk.packed_0123456789abcdef_2.0.1.0_none_22222222"), L"packed.dll"),
       L"Tvk.Packed 2.0.1.0", {}},
      {"bound by a compressed policy to its own version",
       dependency(identity("Tvk.Packed", "2.0.0.0", "*", kToken)), "packed.dll",
       joinPath(joinPath(store, L"amd64_tvk.packed_0123456789abcdef_2.0.1.0_none_22222222"), L"packed.dll"),
       L"Tvk.Packed 2.0.1.0", {}},
      {"no policy binds a newer version back", dependency(identity("Tvk.Packed", "2.0.2.0", "*", kToken)),
       "packed.dll", L"", L"", {L"Tvk.Packed 2.0.2.0 amd64"}},
      {"an assembly's own dependency joins", dependency(identity("Tvk.Outer", "3.0.0.0", "amd64", kToken)),
       "shared.dll", shared, L"Tvk.Shared 1.2.0.0", {}},
      {"private, in its folder", dependency(identity("Tvk.Private", "1.0.0.0", "amd64", "")), "private.dll",
       joinPath(joinPath(layout.app.wstring(), L"Tvk.Private"), L"private.dll"), L"Tvk.Private 1.0.0.0", {}},
      {"private, beside the program", dependency(identity("Tvk.Flat", "4.0.0.0", "amd64", "")), "flat.dll",
       joinPath(layout.app.wstring(), L"flat.dll"), L"Tvk.Flat 4.0.0.0", {}},
      {"private of another version", dependency(identity("Tvk.Private", "1.0.0.1", "amd64", "")), "private.dll",
       L"", L"", {L"Tvk.Private 1.0.0.1 amd64"}},
      {"a shared name is not found privately without its token",
       dependency(identity("Tvk.Shared", "1.2.0.0", "amd64", "")), "shared.dll", L"", L"",
       {L"Tvk.Shared 1.2.0.0 amd64"}},
      {"an optional one absent says nothing", dependency(identity("Tvk.None", "1.0.0.0", "amd64", kToken), "", true),
       "none.dll", L"", L"", {}},
      {"a name no assembly lists", dependency(identity("Tvk.Shared", "1.2.0.0", "amd64", kToken)), "other.dll", L"",
       L"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh context per case, so missing and notes reflect that case's dependencies alone.
    const ActivationContext context = layout.context(c.dependencies);
    std::wstring assemblyText;
    // Lookups fold case, so "SHARED.DLL" finds shared.dll. A name that no bound assembly lists
    // gives an empty path and leaves assemblyText empty.
    EXPECT_EQ(findInContext(context, c.name, assemblyText), c.path);
    EXPECT_EQ(assemblyText, c.assembly);
    EXPECT_EQ(context.missing, c.missing);
    // None of these manifests is malformed, so no case may leave a note.
    EXPECT_TRUE(context.notes.empty());
  }
}

TEST(SideBySideTest, AManifestThatCannotBeReadIsANote) {
  Layout layout;
  const ActivationContext context = layout.context(dependency(identity("Tvk.Broken", "1.0.0.0", "amd64", kToken)));
  ASSERT_EQ(context.notes.size(), 1u);
  // The note names the failing store manifest file, and its dependency is then also reported
  // missing.
  EXPECT_NE(context.notes[0].find(L"amd64_tvk.broken_0123456789abcdef_1.0.0.0_none_33333333.manifest: XML error at byte"),
            std::wstring::npos);
  EXPECT_EQ(context.missing, std::vector<std::wstring>{L"Tvk.Broken 1.0.0.0 amd64"});

  // The application's own manifest: one note, nothing probed.
  SideBySideStore store = sideBySideStoreOf(layout.windows.wstring());
  const std::string bad = "<assembly><dependency>";
  const ActivationContext own = contextOfManifest(L"app.exe.manifest", std::vector<uint8_t>(bad.begin(), bad.end()),
                                                  layout.app.wstring(), "amd64", store);
  // The note carries the manifest path exactly as it was passed, here a bare file name.
  EXPECT_EQ(own.notes, std::vector<std::wstring>{L"app.exe.manifest: XML error at byte 21: Start-end tags mismatch"});
}

// Checks findByLoader one name at a time. A known DLL comes only from System32, so a known one
// present only in the program folder answers None. Unlisted names come from the program folder
// ahead of System32, and from Windows\System or the Windows folder when they lie only there.
TEST(LoaderSearchTest, KnownDllsComeFromTheSystemDirectoryOnly) {
  const fs::path root = makeTestDir();
  put(root / "app" / "tvk_known.dll", "MZ");
  put(root / "app" / "tvk_own.dll", "MZ");
  put(root / "Windows" / "System32" / "tvk_known.dll", "MZ");
  put(root / "Windows" / "System" / "tvk_old.dll", "MZ");
  put(root / "Windows" / "tvk_win.dll", "MZ");
  fs::create_directories(root / "Windows" / "SysWOW64");
  LoaderSearch search;
  search.systemDir = (root / "Windows" / "System32").wstring();
  search.windowsDir = windowsFolderOf(search.systemDir);
  // Off, so neither the current directory nor PATH can answer, and each rule comes from the
  // folders built here.
  search.defaultSearch = false;
  const std::wstring app = (root / "app").wstring();
  struct Case {
    const wchar_t* name;
    bool known;
    LoaderRule rule;
  } cases[] = {
      {L"tvk_known.dll", false, LoaderRule::ExeDir},   {L"tvk_known.dll", true, LoaderRule::KnownDll},
      {L"tvk_own.dll", true, LoaderRule::None},        {L"tvk_own.dll", false, LoaderRule::ExeDir},
      {L"tvk_old.dll", false, LoaderRule::WindowsSystem}, {L"tvk_win.dll", false, LoaderRule::WindowsDir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)) << (c.known ? " known" : ""));
    // Cleared for each case, so a name listed for one case doesn't stay known for the next.
    search.knownDlls.clear();
    if (c.known) search.knownDlls.push_back(c.name);
    EXPECT_EQ(findByLoader(app, c.name, search).rule, c.rule);
  }
  // The SysWOW64 folder created beside System32 is found; the app folder has none beside it, which
  // gives an empty result.
  EXPECT_EQ(wow64FolderBeside(search.systemDir), (root / "Windows" / "SysWOW64").wstring());
  EXPECT_EQ(wow64FolderBeside((root / "app").wstring()), L"");
}

}  // namespace
