/*
 * Checks the manifest reader from four sides. XML text goes through parse into pe::parseManifest,
 * and the filled AssemblyManifest is compared field by field. Hostile or broken inputs must fail
 * with one exact fault string each. parseAssemblyVersion must pack dotted versions into one 64-bit
 * number, and findManifestResource must find a manifest resource by ID in an image made with
 * pe_builder.
 */
#include "pe/manifest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/pe_builder.h"

namespace {

using pe::AssemblyManifest;

// Passes the string's bytes and length straight to the parser, so embedded zero bytes reach it;
// fault receives the message when it returns false.
bool parse(const std::string& text, AssemblyManifest& manifest, std::string& fault) {
  return pe::parseManifest(reinterpret_cast<const uint8_t*>(text.data()), text.size(), manifest, fault);
}

// An application's manifest with no assemblyIdentity directly under assembly, one required
// dependency, one marked optional="yes", and a trustInfo element in another namespace that the
// reader must pass over.
constexpr const char* kCrtApp = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security/></trustInfo>
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.VC90.CRT" version="9.0.30729.6161"
          processorArchitecture="amd64" publicKeyToken="1fc8b3b9a1e18e3b"/>
    </dependentAssembly>
  </dependency>
  <dependency optional="yes"><dependentAssembly>
    <assemblyIdentity name="Helper" version="1.0.0.0"/></dependentAssembly></dependency>
</assembly>)";

TEST(Manifest, ReadsIdentityDependenciesFilesAndPolicies) {
  AssemblyManifest app;
  std::string fault;
  ASSERT_TRUE(parse(kCrtApp, app, fault)) << fault;
  // Both assemblyIdentity elements sit inside dependentAssembly, so they fill dependencies and
  // leave hasIdentity false.
  EXPECT_FALSE(app.hasIdentity);
  ASSERT_EQ(app.dependencies.size(), 2u);
  const pe::AssemblyIdentity& crt = app.dependencies[0].identity;
  EXPECT_EQ(crt.type, "win32");
  EXPECT_EQ(crt.name, "Microsoft.VC90.CRT");
  EXPECT_EQ(crt.version, "9.0.30729.6161");
  EXPECT_EQ(crt.processorArchitecture, "amd64");
  EXPECT_EQ(crt.publicKeyToken, "1fc8b3b9a1e18e3b");
  EXPECT_FALSE(app.dependencies[0].optional);
  EXPECT_TRUE(app.dependencies[1].optional);

  // An assembly's own manifest with a namespace prefix, its files, and a
  // publisher policy's redirections (a range and a single version).
  AssemblyManifest assembly;
  // The second file element has no asmv1 prefix and still counts; the nameless file and the empty
  // dependentAssembly are expected to leave no entry.
  ASSERT_TRUE(parse(R"(<asmv1:assembly xmlns:asmv1="urn:schemas-microsoft-com:asm.v1">
    <asmv1:assemblyIdentity name="Private" version="2.0.0.0"/>
    <asmv1:file name="one.dll"/><file name="two.dll"/><file/>
    <dependency><dependentAssembly>
      <assemblyIdentity name="Microsoft.VC90.CRT" processorArchitecture="amd64" publicKeyToken="1fc8b3b9a1e18e3b"/>
      <bindingRedirect oldVersion="9.0.20718.0-9.0.21022.8" newVersion="9.0.30729.6161"/>
      <bindingRedirect oldVersion="9.0.0.0" newVersion="9.0.30729.1"/>
    </dependentAssembly><dependentAssembly/></dependency>
  </asmv1:assembly>)",
                    assembly, fault))
      << fault;
  EXPECT_TRUE(assembly.hasIdentity);
  EXPECT_EQ(assembly.identity.name, "Private");
  EXPECT_EQ(assembly.files, (std::vector<std::string>{"one.dll", "two.dll"}));
  ASSERT_EQ(assembly.dependencies.size(), 1u);
  const auto& redirects = assembly.dependencies[0].redirects;
  ASSERT_EQ(redirects.size(), 2u);
  EXPECT_EQ(redirects[0].oldFirst, "9.0.20718.0");
  EXPECT_EQ(redirects[0].oldLast, "9.0.21022.8");
  EXPECT_EQ(redirects[0].newVersion, "9.0.30729.6161");
  // A single oldVersion with no dash gives a range whose first and last are the same version.
  EXPECT_EQ(redirects[1].oldFirst, "9.0.0.0");
  EXPECT_EQ(redirects[1].oldLast, "9.0.0.0");
}

// Builds UTF-16LE by hand: the FF FE byte-order mark, then each ASCII byte followed by a zero
// byte.
TEST(Manifest, ReadsUtf16WithItsMark) {
  const std::string text = R"(<assembly><file name="w.dll"/></assembly>)";
  std::string le = "\xFF\xFE";
  for (char c : text) le += std::string{c, '\0'};
  AssemblyManifest manifest;
  std::string fault;
  ASSERT_TRUE(parse(le, manifest, fault)) << fault;
  EXPECT_EQ(manifest.files, std::vector<std::string>{"w.dll"});
}

// Hostile and broken input: each refused with the first fault named.
TEST(Manifest, RefusesWhatItCannotReadSafely) {
  // Nests 100 more elements inside assembly, well past the depth of 64 named in the expected
  // fault.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<a>";
  for (int i = 0; i < 100; ++i) deep += "</a>";
  // Entity b would expand to ten copies of a; the expected fault shows the DOCTYPE is refused
  // before anything is expanded.
  const std::string bomb = R"(<?xml version="1.0"?><!DOCTYPE assembly [<!ENTITY a "aaaaaaaaaa">
    <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><assembly><file name="&b;"/></assembly>)";
  struct Case {
    std::string text;
    std::string fault;
  } cases[] = {
      {"<assembly>" + deep + "</assembly>", "elements nested deeper than 64"},
      {bomb, "a document type declaration (not allowed)"},
      {"<assembly><file name=\"" + std::string(2000, 'x') + "\"/></assembly>",
       "attribute name of <file> longer than 1024 bytes"},
      {"<assembly><file name=\"caf\xE9.dll\"/></assembly>", "not UTF-8 (byte 25)"},
      {"<assembly>\xC0\xAF</assembly>", "not UTF-8 (byte 10)"},  // an overlong '/'
      {"\xFF\xFE<\0a\0>", "UTF-16 with an odd number of bytes"},
      {"<assembly><file></assembly>", "XML error at byte 18: Start-end tags mismatch"},
      {"", "XML error at byte 0: No document element found"},
      {"<configuration/>", "the root element is not <assembly>"},
      {std::string(pe::kMaxManifestBytes + 1, ' '), "larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    AssemblyManifest manifest;
    std::string fault;
    EXPECT_FALSE(parse(c.text, manifest, fault)) << c.fault;
    EXPECT_EQ(fault, c.fault);
  }
}

TEST(Manifest, ParsesVersions) {
  uint64_t version = 0;
  // Four 16-bit parts, major highest: 9, 0, 30729 and 6161 land at shifts 48, 32, 16 and 0.
  ASSERT_TRUE(pe::parseAssemblyVersion("9.0.30729.6161", version));
  EXPECT_EQ(version, (uint64_t{9} << 48) | (uint64_t{30729} << 16) | 6161);
  // Refused: empty text, three or five parts, a part over 65535, an empty part, a trailing space
  // and a sign.
  for (const char* bad : {"", "9.0.30729", "9.0.30729.6161.1", "9.0.70000.1", "9..1.1", "9.0.1.1 ", "-1.0.0.0"}) {
    EXPECT_FALSE(pe::parseAssemblyVersion(bad, version)) << bad;
  }
}

// Adds a type-24 resource with ID 2. The kExeManifestId lookup must report Absent and the
// kDllManifestId lookup must find it, with the buffer indexed directly by the returned RVA.
TEST(Manifest, FindsTheResourceById) {
  pe_builder::Image image = pe_builder::moduleImage({});
  const std::string text = "<assembly/>";
  pe_builder::addResource(image, 24, 2, std::vector<uint8_t>(text.begin(), text.end()));
  const std::vector<uint8_t> file = pe_builder::loadedLayout(pe_builder::buildPe(image));
  const pe::ImageView view = pe::contiguousView(file.data(), static_cast<uint32_t>(file.size()));
  uint32_t rva = 0;
  uint32_t size = 0;
  EXPECT_EQ(pe::findManifestResource(pe::readImage(view), pe::kExeManifestId, rva, size), pe::ReadStatus::Absent);
  ASSERT_EQ(pe::findManifestResource(pe::readImage(view), pe::kDllManifestId, rva, size), pe::ReadStatus::Read);
  EXPECT_EQ(size, text.size());
  EXPECT_EQ(std::string(file.begin() + rva, file.begin() + rva + size), text);
}

}  // namespace
