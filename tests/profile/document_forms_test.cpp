// One reader for every JSON form of a profile: the document pretty-printed,
// or with every character escaped, reads as the written one does, and
// writes again to the same bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "profile/reader.h"
#include "profile/writer.h"
#include "tests/profile/documents.h"

namespace {

using namespace profile_documents;

// Builds a profile with hard cases: non-ASCII text, one export table shared by two modules, a
// third module with no table, and a schema.
SystemProfile sample() {
  SystemProfile profile;
  profile.folder = L"C:\\Windows\\system32";
  profile.tool = "tavrenik 1.0.0";
  profile.captured = "2026-01-02 03:04:05.678";
  profile.windows = L"Windows 11 \u00e9dition";
  profile.knownDlls = std::vector<std::wstring>{L"kernel32.dll"};
  auto table = std::make_shared<pe::ExportTable>();
  table->ordinalBase = 3;
  table->slots = {pe::ExportSlot::Function, pe::ExportSlot::Empty, pe::ExportSlot::Forwarder};
  // The forwarder text ends in byte 0x80, which is not UTF-8, so every JSON form must carry that
  // byte through unchanged.
  EXPECT_TRUE(pe::addForwarder(*table, 2, "NTDLL.Rtl\x80"));
  for (const std::string& name : {std::string("Alpha"), std::string("b\x01\xFF\"q", 5)}) {
    // Each name is stored at the size nameText had before the append: "Alpha\0" takes 6 bytes, so
    // the second name starts at 6.
    table->names.push_back({static_cast<uint32_t>(table->nameText.size()), 0});
    table->nameText += name + '\0';
  }
  EXPECT_TRUE(addProfileModule(profile, "a.dll", 0x8664, "1.2.3.4", table));
  EXPECT_TRUE(addProfileModule(profile, "z.dll", 0xAA64, "", table));
  EXPECT_TRUE(addProfileModule(profile, "\u00e9t\u00e9.dll", 0x14C, ""));
  addSampleSchema(profile);
  return profile;
}

// Parses the written bytes into ordered_json, then dumps them again in several layouts and escape
// styles; each layout must read back and then rewrite to the original bytes.
TEST(DocumentForms, AnyJsonFormReadsAsTheWrittenOne) {
  const std::string original = written(sample());
  // Keys kept in the order a profile has them.
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(original);
  const struct {
    const char* what;
    std::string text;
  } forms[] = {
      {"as written", original},
      {"pretty-printed", document.dump(2)},
      {"indented by tabs", document.dump(1, '\t')},
      {"every character escaped", document.dump(-1, ' ', true)},
      {"pretty and escaped, lines ended CRLF", [&] {
         std::string text;
         // Raw newlines are never allowed inside JSON strings, so only the line ends between
         // tokens turn into CRLF.
         for (const char c : document.dump(4, ' ', true)) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return text;
       }()},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.what);
    SystemProfile profile;
    std::string problem;
    ASSERT_TRUE(readProfileBytes(reinterpret_cast<const uint8_t*>(form.text.data()), form.text.size(),
                                 ProfileParts{true, true}, profile, problem))
        << problem;
    ASSERT_EQ(profile.modules.size(), 3u);
    EXPECT_EQ(profile.windows, L"Windows 11 \u00e9dition");
    EXPECT_EQ(profileName(profile, profile.modules[2]), "\u00e9t\u00e9.dll");
    ASSERT_TRUE(profile.apiSetSchema);
    // Everything read, tables included, writes again as the original.
    EXPECT_EQ(written(profile), original);
  }
}

}  // namespace
