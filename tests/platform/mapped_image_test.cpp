/*
 * Tests how platform::mapImage maps a module file as an image, or refuses it and leaves the
 * loader's error code, and how the resulting view is then read. Each image is built in memory by
 * pe_builder from a plan, sometimes patched byte by byte, written to a fresh test folder, mapped,
 * and read for its machine and its imported module names. The imageCases table pairs each built
 * file with the outcome expected on the Linux build and under Wine, and the test picks a column by
 * whether systemImageLoader() reports a loader. The other tests cover the codes left by failed
 * opens, names found whatever their letter case, release through unmapImage and through the last
 * holder, and views that outlive their file and mapping handles.
 */
#include "platform/mapped_image.h"

#include <gtest/gtest.h>

#include <functional>

#include "image/file_version.h"
#include "image/import_names.h"
#include "image/machine.h"
#include "pe/exports.h"
#include "pe/headers.h"
#include "pe/imports.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "tests/image/loader.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the bytes as dir/name and returns that path in the wide form platform::mapImage takes.
std::wstring writeImage(const std::filesystem::path& dir, const std::wstring& name,
                        const Bytes& bytes) {
  std::filesystem::path path = dir / name;
  pe_builder::writeFile(path, bytes);
  return path.wstring();
}

constexpr uint32_t kMapped = 0;  // expected outcome: the image maps
// The code a refused image leaves; the case comments below give it as 193 on both builds.
constexpr uint32_t kBadImage = platform::kErrorBadExeFormat;

using pe_builder::put32;

// Lays the plan out as an image and serialises it to the bytes of a file.
Bytes build(pe_builder::ImportSpec plan) {
  return pe_builder::buildPe(pe_builder::importImage(plan));
}

// The machine field and the header layout (PE32+ when pe32plus, else PE32) are the only things
// that vary, and the import of KERNEL32.dll is always there, so a mapped result can be checked
// against one known name.
Bytes withMachine(uint16_t machine, bool pe32plus) {
  pe_builder::ImportSpec plan;
  plan.machine = machine;
  plan.pe32plus = pe32plus;
  plan.imports = {pe_builder::named("KERNEL32.dll")};
  return build(plan);
}

// The machine follows the layout, x64 for PE32+ and x86 for PE32, so that only the directories
// vary; the machine cases show that a mismatched pair is refused.
Bytes withImports(std::vector<pe_builder::NameField> imports,
                  std::vector<pe_builder::NameField> delayImports, bool pe32plus = true) {
  pe_builder::ImportSpec plan;
  plan.machine = pe32plus ? kMachineX64 : kMachineX86;
  plan.pe32plus = pe32plus;
  plan.imports = std::move(imports);
  plan.delayImports = std::move(delayImports);
  return build(plan);
}

// A well-formed x64 image importing one module, then `patch` applied to its
// bytes.
Bytes patched(const std::function<void(Bytes&)>& patch) {
  Bytes b = withImports({pe_builder::named("KERNEL32.dll")}, {});
  patch(b);
  return b;
}

// Reads the image size field from the built bytes at its fixed offset, as a little-endian 32-bit
// value.
uint32_t imageSizeOf(const Bytes& b) { return pe_builder::get32(b, pe_builder::kImageSizeAt); }

// One row of the table: how to make the file, what mapImage leaves on each build, and what must be
// read when it maps. Rows that are refused carry machine 0 and no names; the test does not compare
// those two fields for them.
struct ImageCase {
  const char* label;
  std::function<Bytes()> make;
  uint32_t onLinux;          // kMapped or the error code platform::mapImage leaves
  uint32_t underWine;        // the same for the Windows build, run under Wine
  uint16_t machine;          // read from the mapped image
  pe::ImportNameList names;  // collected from the mapped image
};

// A function-local static, built on first use; each row's make runs only when the test writes that
// row's file.
const std::vector<ImageCase>& imageCases() {
  static const std::vector<ImageCase> cases = {
      {"x64", [] { return withMachine(0x8664, true); }, kMapped, kMapped, 0x8664, {"KERNEL32.dll"}},
      {"x86 PE32",
       [] { return withMachine(0x014C, false); },
       kMapped,
       kMapped,
       0x014C,
       {"KERNEL32.dll"}},
      // x64 Windows maps no other machine as an image, nor a machine in the
      // other layout: error 193 on both builds, as Wine says.
      {"ARM64", [] { return withMachine(0xAA64, true); }, kBadImage, kBadImage, 0, {}},
      {"ARMv7 PE32", [] { return withMachine(0x01C4, false); }, kBadImage, kBadImage, 0, {}},
      {"Itanium", [] { return withMachine(0x0200, true); }, kBadImage, kBadImage, 0, {}},
      {"machine 0", [] { return withMachine(0, true); }, kBadImage, kBadImage, 0, {}},
      {"x64 PE32", [] { return withMachine(0x8664, false); }, kBadImage, kBadImage, 0, {}},
      {"x86 PE32+", [] { return withMachine(0x014C, true); }, kBadImage, kBadImage, 0, {}},

      {"both directories in order, repeats once as first spelled",
       [] {
         // Names repeat within one directory and across both. Only the first spelling of each is
         // kept, in the order met: the second KERNEL32.dll and the delay-load kernel32.dll, which
         // differ only in letter case, are dropped, and USER32.dll comes last.
         return withImports({pe_builder::named("KERNEL32.dll"), pe_builder::named("msvcrt.dll"),
                             pe_builder::named("KERNEL32.dll")},
                            {pe_builder::named("kernel32.dll"), pe_builder::named("USER32.dll")});
       },
       kMapped,
       kMapped,
       0x8664,
       {"KERNEL32.dll", "msvcrt.dll", "USER32.dll"}},
      {"PE32 directories",
       [] {
         // The same walk through PE32 headers, with the x86 machine that layout requires; the
         // names of both directories are still found.
         return withImports({pe_builder::named("a.dll")}, {pe_builder::named("b.dll")}, false);
       },
       kMapped,
       kMapped,
       0x014C,
       {"a.dll", "b.dll"}},
      {"empty name skipped",
       [] {
         // An empty name is skipped and the directory goes on, unlike the zero name field in the
         // next case.
         return withImports(
             {pe_builder::named("a.dll"), pe_builder::named(""), pe_builder::named("b.dll")}, {});
       },
       kMapped,
       kMapped,
       0x8664,
       {"a.dll", "b.dll"}},
      {"zero name field ends its directory only",
       [] {
         // A zero name field ends only the directory it is in: b.dll and d.dll after it are never
         // reached, while a.dll and c.dll before it are kept.
         return withImports(
             {pe_builder::named("a.dll"), pe_builder::rawField(0), pe_builder::named("b.dll")},
             {pe_builder::named("c.dll"), pe_builder::rawField(0), pe_builder::named("d.dll")});
       },
       kMapped,
       kMapped,
       0x8664,
       {"a.dll", "c.dll"}},
      {"delay-load directory alone",
       [] {
         // With no import directory, the delay-load names are still collected.
         return withImports({}, {pe_builder::named("x.dll"), pe_builder::named("y.dll")});
       },
       kMapped,
       kMapped,
       0x8664,
       {"x.dll", "y.dll"}},
      {"no directories", [] { return withImports({}, {}); }, kMapped, kMapped, 0x8664, {}},
      {"UTF-8 name kept as stored",
       [] {
         // Names are kept as raw bytes: a valid UTF-8 name and one with a lone 0xE9 byte both come
         // back unchanged, neither decoded nor replaced.
         return withImports(
             {pe_builder::named("caf\xC3\xA9.dll"), pe_builder::named("bad\xE9.dll")}, {});
       },
       kMapped,
       kMapped,
       0x8664,
       {"caf\xC3\xA9.dll", "bad\xE9.dll"}},

      // Hostile addresses end their directory; the other one is still read.
      {"name address outside the view",
       [] {
         // 0x7FFFFFF0 lies outside this small image's view, so the import directory ends at that
         // entry and b.dll is lost; the delay-load c.dll is still read.
         return withImports({pe_builder::named("a.dll"), pe_builder::rawField(0x7FFFFFF0),
                             pe_builder::named("b.dll")},
                            {pe_builder::named("c.dll")});
       },
       kMapped,
       kMapped,
       0x8664,
       {"a.dll", "c.dll"}},
      {"name address past 2 GiB",
       [] { return withImports({pe_builder::rawField(0xFFFFFFFF)}, {pe_builder::named("c.dll")}); },
       kMapped,
       kMapped,
       0x8664,
       {"c.dll"}},
      {"name without a terminator inside the view",
       [] {
         // The bytes of b.dll run on with no zero inside the view, so that name is not taken and
         // its directory ends there; z.dll is never reached, but c.dll still is.
         return withImports({pe_builder::named("a.dll"), pe_builder::unterminated("b.dll"),
                             pe_builder::named("z.dll")},
                            {pe_builder::named("c.dll")});
       },
       kMapped,
       kMapped,
       0x8664,
       {"a.dll", "c.dll"}},
      {"name ending with its section, terminator in the alignment padding",
       [] {
         pe_builder::ImportSpec plan;
         plan.imports = {pe_builder::named("a.dll"), pe_builder::named("last.dll")};
         pe_builder::Image image = pe_builder::importImage(plan);
         // Cut the section just before the last name's terminator.
         image.sections[0].data.resize(image.sections[0].data.size() - 1);
         auto& data = image.sections[0].data;
         while (data.back() == 0) data.pop_back();
         return pe_builder::buildPe(image);
       },
       kMapped,
       kMapped,
       0x8664,
       {"a.dll", "last.dll"}},
      {"delay-load name as an absolute address",
       [] {
         // A delay-load name field given as an absolute address is not followed: the delay-load
         // directory ends there and c.dll is lost, while a.dll from the import directory is kept.
         return withImports({pe_builder::named("a.dll")},
                            {pe_builder::rawField(0x80001000), pe_builder::named("c.dll")});
       },
       kMapped,
       kMapped,
       0x8664,
       {"a.dll"}},
      {"import directory outside the view",
       [] {
         pe_builder::ImportSpec plan;
         plan.imports = {pe_builder::named("a.dll")};
         plan.delayImports = {pe_builder::named("c.dll")};
         pe_builder::Image image = pe_builder::importImage(plan);
         // Points the import directory at 0x00F00000, far past the image, so only the delay-load
         // names survive.
         image.directoryRva[pe_builder::kImportDirectory] = 0x00F00000;
         return pe_builder::buildPe(image);
       },
       kMapped,
       kMapped,
       0x8664,
       {"c.dll"}},
      {"descriptors running off the end of the view",
       [] {
         pe_builder::ImportSpec plan;
         plan.imports = {pe_builder::named("a.dll")};
         plan.delayImports = {pe_builder::named("c.dll")};
         pe_builder::Image image = pe_builder::importImage(plan);
         Bytes b = pe_builder::buildPe(image);
         // The first build gives the image size, and the import directory is then placed 8 bytes
         // before the view's end, where a descriptor runs off the view; that directory yields
         // nothing, while c.dll still comes from the delay-load one.
         image.directoryRva[pe_builder::kImportDirectory] = imageSizeOf(b) - 8;
         return pe_builder::buildPe(image);
       },
       kMapped,
       kMapped,
       0x8664,
       {"c.dll"}},
      {"import section without read access",
       [] {
         pe_builder::ImportSpec plan;
         plan.imports = {pe_builder::named("a.dll")};
         pe_builder::Image image = pe_builder::importImage(plan);
         // The only section, which holds the import names, can then be executed but not read, so
         // no name is collected; the machine is still read from the headers.
         image.sections[0].characteristics = 0x20000020;  // code, execute only
         return pe_builder::buildPe(image);
       },
       kMapped,
       kMapped,
       0x8664,
       {}},
      {"directory index beyond the recorded count",
       [] {
         pe_builder::ImportSpec plan;
         plan.imports = {pe_builder::named("a.dll")};
         plan.delayImports = {pe_builder::named("c.dll")};
         pe_builder::Image image = pe_builder::importImage(plan);
         // With only two data directories recorded, the import directory (index 1 by the PE
         // layout) is still counted, but the delay-load directory lies beyond the count and is not
         // read.
         image.directoryCount = 2;
         return pe_builder::buildPe(image);
       },
       kMapped,
       kMapped,
       0x8664,
       {"a.dll"}},

      // Not loadable images.
      {"negative PE offset",
       [] { return patched([](Bytes& b) { put32(b, 0x3C, 0x80000000); }); },
       kBadImage,
       kBadImage,
       0,
       {}},
      {"huge PE offset",
       [] { return patched([](Bytes& b) { put32(b, 0x3C, 0x7FFFFFF0); }); },
       kBadImage,
       kBadImage,
       0,
       {}},
      {"PE offset past the end",
       [] {
         // Offset 0x3C holds the PE header's offset; here it points two bytes before the file's
         // end, leaving no room for the signature.
         return patched([](Bytes& b) { put32(b, 0x3C, static_cast<uint32_t>(b.size()) - 2); });
       },
       kBadImage,
       kBadImage,
       0,
       {}},
      {"no MZ", [] { return patched([](Bytes& b) { b[0] = 'Z'; }); }, kBadImage, kBadImage, 0, {}},
      {"bad PE signature",
       [] { return patched([](Bytes& b) { b[pe_builder::kPeOffset + 2] = 1; }); },
       kBadImage,
       kBadImage,
       0,
       {}},
      {"bad optional-header magic",
       [] { return patched([](Bytes& b) { b[pe_builder::kOptionalHeaderAt] = 0x07; }); },
       kBadImage,
       kBadImage,
       0,
       {}},
      {"truncated headers",
       [] { return patched([](Bytes& b) { b.resize(0x100); }); },
       kBadImage,
       kBadImage,
       0,
       {}},
      {"DOS header only",
       [] { return patched([](Bytes& b) { b.resize(0x40); }); },
       kBadImage,
       kBadImage,
       0,
       {}},
      // Wine zero-fills section data missing from the file; the Linux build
      // refuses such a file.
      {"truncated section",
       [] { return patched([](Bytes& b) { b.resize(b.size() - 0x100); }); },
       kBadImage,
       kMapped,
       0x8664,
       {"KERNEL32.dll"}},
      {"image size smaller than the headers",
       [] { return patched([](Bytes& b) { put32(b, pe_builder::kImageSizeAt, 0x100); }); },
       kBadImage,
       kBadImage,
       0,
       {}},
      {"more than 96 sections",
       [] {
         // Starts from an image built on a default plan, then grows it to 97 identical readable
         // data sections (0x40000040), one more than the 96 the label names.
         pe_builder::Image image = pe_builder::importImage({});
         image.sections.resize(97, pe_builder::Section{".data", Bytes(16, 1), 0, 0x40000040});
         return pe_builder::buildPe(image);
       },
       kBadImage,
       kBadImage,
       0,
       {}},
      {"text file",
       [] { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; },
       kBadImage,
       kBadImage,
       0,
       {}},
      {"empty file", [] { return Bytes{}; }, kBadImage, kBadImage, 0, {}},
  };
  return cases;
}

TEST(MapImage, BuiltImagesMapOrFailAsALoaderWould) {
  std::filesystem::path dir = makeTestDir();
  int index = 0;
  for (const ImageCase& c : imageCases()) {
    SCOPED_TRACE(c.label);
    // The running index gives each case its own file in the shared folder, so no case reads
    // another's bytes.
    std::wstring path = writeImage(dir, L"case" + std::to_wstring(index++) + L".dll", c.make());
    // Under a system image loader the Wine column applies, otherwise the Linux one; in this table
    // the two differ only for the truncated section.
    uint32_t expected = systemImageLoader() ? c.underWine : c.onLinux;

    platform::MappedImage image;
    // Clears the last error first, so the code checked after a refusal can only come from this
    // call.
    platform::setLastError(0);
    bool mapped = platform::mapImage(path, image);
    uint16_t machine = 0;
    pe::ImportNameList names;
    // The readers run only on a mapped image. When mapping fails, machine stays 0 and names stays
    // empty.
    if (mapped) {
      readMachine(pe::readImage(image.view), machine);
      pe::collectImportNames(pe::readImage(image.view), names);
      platform::unmapImage(image);
    }
    if (expected == kMapped) {
      ASSERT_TRUE(mapped);
      EXPECT_EQ(machine, c.machine);
      EXPECT_EQ(names, c.names);
    } else {
      // A refusal must leave the image empty: no view base, no mapping and no file handle, with
      // machine untouched, which machineName shows as 0x0000.
      ASSERT_FALSE(mapped);
      EXPECT_EQ(platform::lastError(), expected);
      EXPECT_EQ(image.view.base, nullptr);
      EXPECT_EQ(image.mapping, platform::kNoMapping);
      EXPECT_EQ(image.file, platform::kInvalidFileHandle);
      EXPECT_EQ(machineName(machine), L"0x0000");
    }
  }
}

TEST(MapImage, OpenFailuresGiveTheSystemsCodes) {
  std::filesystem::path dir = makeTestDir();
  writeImage(dir, L"present.dll", withMachine(0x8664, true));
  // The system's codes: 2 when the file is missing, 3 when a folder on the way is missing, 5 when
  // the path names a directory.
  struct {
    std::wstring path;
    uint32_t code;
  } cases[] = {
      {(dir / L"absent.dll").wstring(), 2},
      {(dir / L"nodir" / L"absent.dll").wstring(), 3},
      {dir.wstring(), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    platform::MappedImage image;
    platform::setLastError(0);
    EXPECT_FALSE(platform::mapImage(c.path, image));
    EXPECT_EQ(platform::lastError(), c.code);
    // On failure the file handle field is still the invalid value, so nothing is left to close.
    EXPECT_EQ(image.file, platform::kInvalidFileHandle);
  }
}

TEST(MapImage, FindsTheFileWhateverTheCaseOfItsName) {
  std::filesystem::path dir = makeTestDir();
  writeImage(dir, L"Mixed.dll", withMachine(0x8664, true));
  platform::MappedImage image;
  // The name asked for differs from the stored one only in letter case, and the file must still be
  // found and read as x64.
  ASSERT_TRUE(platform::mapImage((dir / L"mIXED.DLL").wstring(), image));
  uint16_t machine = 0;
  EXPECT_TRUE(readMachine(pe::readImage(image.view), machine));
  EXPECT_EQ(machine, kMachineX64);
  platform::unmapImage(image);
}

TEST(MapImage, UnmapReleasesEveryPartSoTheFileCanBeReplaced) {
  std::filesystem::path dir = makeTestDir();
  std::wstring path = writeImage(dir, L"swap.dll", withMachine(0x8664, true));
  for (int round = 0; round < 3; ++round) {
    platform::MappedImage image;
    ASSERT_TRUE(platform::mapImage(path, image));
    platform::unmapImage(image);
    platform::unmapImage(image);  // an empty image is left alone
  }
  // The file is removed and rewritten at the same path as an x86 PE32 image; reading x86 back
  // shows that the path now maps the replacement and not what the earlier rounds held.
  std::filesystem::remove(dir / L"swap.dll");
  writeImage(dir, L"swap.dll", withMachine(0x014C, false));
  platform::MappedImage image;
  ASSERT_TRUE(platform::mapImage(path, image));
  uint16_t machine = 0;
  readMachine(pe::readImage(image.view), machine);
  EXPECT_EQ(machine, kMachineX86);
  platform::unmapImage(image);
}

// The holder that goes out of scope last releases the image; a moved-from
// holder releases nothing. (On Windows a file still mapped cannot be removed.)
TEST(MapImage, TheLastHolderReleasesTheImage) {
  std::filesystem::path dir = makeTestDir();
  std::wstring path = writeImage(dir, L"held.dll", withMachine(0x014C, false));
  {
    platform::MappedImage kept;
    {
      platform::MappedImage image;
      ASSERT_TRUE(platform::mapImage(path, image));
      // Moving hands ownership to kept and leaves the source with a null view base, so only kept
      // releases the image when its scope ends.
      kept = std::move(image);
      EXPECT_EQ(image.view.base, nullptr);
    }
    uint16_t machine = 0;
    EXPECT_TRUE(readMachine(pe::readImage(kept.view), machine));
    EXPECT_EQ(machine, kMachineX86);
  }
  // Passing ec makes a failed removal show up as false with a reason instead of throwing; the
  // reason is printed with the failure.
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::remove(dir / L"held.dll", ec)) << ec.message();
}

// Every directory reads as built, in a section small or large (on Linux,
// read in blocks whose edges fall anywhere in the tables and names).
TEST(MapImage, DirectoriesReadAsBuiltInSectionsOfAnySize) {
  pe_builder::ModulePlan plan;
  plan.imports = {{"KERNEL32.dll", {pe_builder::byName("GetLastError", 3), pe_builder::byOrdinal(7)}, false},
                  {"late.dll", {pe_builder::byName("Later")}, true}};
  plan.exports = {{1, "Alpha", ""}, {2, "Beta", "other.Gamma"}};
  // The first section is grown by 0, 64 KiB or 512 KiB, which changes the file's layout, so
  // block-wise reads meet the tables and names at different offsets.
  for (size_t padding : {size_t{0}, size_t{64 * 1024}, size_t{512 * 1024}}) {
    SCOPED_TRACE(padding);
    pe_builder::Image built = pe_builder::moduleImage(plan);
    built.sections[0].data.resize(built.sections[0].data.size() + padding);
    // 0x00010002 and 0x00030004 hold 1.2 and 3.4 as high and low halves, read back as the version
    // 1.2.3.4.
    pe_builder::addVersionResource(built, pe_builder::versionBlock(0x00010002, 0x00030004));
    const std::wstring path = writeImage(makeTestDir(), L"walked.dll", pe_builder::buildPe(built));
    // Everything read from one mapping is flattened into one string: import names, export names,
    // the count of export slots (2 for ordinals 1 and 2), the forwarder texts and the file
    // version.
    auto readAll = [&] {
      platform::MappedImage image;
      EXPECT_TRUE(platform::mapImage(path, image));
      pe::ImportNameList names;
      pe::collectImportNames(pe::readImage(image.view), names);
      pe::ExportTable exports;
      pe::readExportTable(pe::readImage(image.view), exports);
      std::string text;
      for (const std::string& name : names) text += name + ";";
      for (const pe::ExportedName& name : exports.names) text += std::string(pe::exportedName(exports, name)) + ",";
      text += std::to_string(exports.slots.size()) + ";";
      for (const pe::Forwarder& forwarder : exports.forwarders) text += std::string(pe::forwarderText(exports, forwarder)) + ";";
      const pe::Image parsed = pe::readImage(image.view);
      // fileVersion is given the image already parsed from this view, as well as the path.
      std::wstring version = fileVersion(path, &parsed);
      // The version text is made of ASCII digits and dots, so copying it unit by unit into a
      // narrow string keeps it exact.
      return text + std::string(version.begin(), version.end());
    };
    EXPECT_EQ(readAll(), "KERNEL32.dll;late.dll;Alpha,Beta,2;other.Gamma;1.2.3.4");
  }
}

// The file and the mapping may each be closed before the view is made or
// released, as the system allows: the view stays readable until unmapped.
TEST(MapImage, AViewOutlivesItsFileAndMappingHandles) {
  const std::wstring path = writeImage(makeTestDir(), L"order.dll", withMachine(0x8664, true));
  platform::FileHandle file = platform::openFileForReading(path);
  ASSERT_NE(file, platform::kInvalidFileHandle);
  // The file handle is closed as soon as the mapping exists and before any view is made, so the
  // mapping alone must keep the file's contents reachable.
  platform::MappingHandle mapping = platform::createImageMapping(file);
  platform::closeFile(file);
  ASSERT_NE(mapping, platform::kNoMapping);
  pe::ImageView first;
  pe::ImageView second;
  ASSERT_TRUE(platform::mapImageView(mapping, first));
  // Two views of one mapping, and then the mapping itself is closed; each view must stay readable
  // on its own, and unmapping the first must leave the second readable.
  ASSERT_TRUE(platform::mapImageView(mapping, second));
  platform::closeMapping(mapping);
  uint16_t machine = 0;
  EXPECT_TRUE(readMachine(pe::readImage(first), machine));
  platform::unmapImageView(first);
  pe::ImportNameList names;
  pe::collectImportNames(pe::readImage(second), names);
  EXPECT_EQ(names, pe::ImportNameList{"KERNEL32.dll"});
  platform::unmapImageView(second);
}

}  // namespace
