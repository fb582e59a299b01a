#include "app/run_memo.h"

#include <gtest/gtest.h>

#include <string>

#include "locate/paths.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"

namespace {

// A DLL exporting two functions, with a version resource.
std::wstring writeExporter(const std::filesystem::path& dir) {
  pe_builder::ModulePlan plan;
  plan.exports = {{1, "Alpha", ""}, {2, "Beta", ""}};
  pe_builder::Image image = pe_builder::moduleImage(plan);
  pe_builder::addVersionResource(image, pe_builder::versionBlock(0x00020003, 0x00040005));
  const std::filesystem::path path = dir / "tvk_memo.dll";
  EXPECT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(image)));
  return path.wstring();
}

// Two spellings of one file keep their own located text but share what was
// read of the file; its exports are read the first time they are asked for.
TEST(RunMemo, OneFileIsReadOnceWhateverItsSpellingAndItsExportsWhenAsked) {
  const std::filesystem::path dir = makeTestDir();
  const std::wstring path = writeExporter(dir);
  const std::wstring otherSpelling = joinPath(dir.wstring(), L"TVK_MEMO.DLL");
  RunMemo memo;
  LocatedModule& asWritten = memo.names["tvk_memo.dll"];
  asWritten.packedPath = packPath(path);
  LocatedModule& shouted = memo.names["TVK_MEMO.DLL"];
  shouted.packedPath = packPath(otherSpelling);

  const InspectedFile& first = inspectOnce(memo, asWritten, false);
  EXPECT_TRUE(first.mapped);
  EXPECT_EQ(first.machine, 0x8664);
  EXPECT_EQ(first.version, "2.3.4.5");
  EXPECT_FALSE(first.exportsRead);
  EXPECT_TRUE(exportTableOf(first).names.empty());

  const InspectedFile& again = inspectOnce(memo, shouted, true);
  EXPECT_EQ(&again, &first);
  EXPECT_EQ(memo.files.size(), 1u);
  EXPECT_NE(shouted.packedPath, asWritten.packedPath);
  ASSERT_TRUE(again.exportsRead);
  const pe::ExportTable& exports = exportTableOf(again);
  ASSERT_EQ(exports.names.size(), 2u);
  EXPECT_EQ(pe::exportedName(exports, exports.names[1]), "Beta");
  EXPECT_EQ(again.version, "2.3.4.5");
}

// A file that is no image is read once, shows no machine, and its exports
// count as read (there are none to read).
TEST(RunMemo, AFileThatDoesNotMapIsReadOnce) {
  const std::filesystem::path dir = makeTestDir();
  writeTestFile(dir / "notes.dll", "not an image");
  RunMemo memo;
  LocatedModule& located = memo.names["notes.dll"];
  located.packedPath = packPath(joinPath(dir.wstring(), L"notes.dll"));
  const InspectedFile& file = inspectOnce(memo, located, true);
  EXPECT_FALSE(file.mapped);
  EXPECT_EQ(file.machine, 0);
  EXPECT_TRUE(file.exportsRead);
  EXPECT_EQ(&inspectOnce(memo, located, true), &file);
}

// Packing keeps every code unit, lone surrogates and the Linux build's
// escaped bytes included, and the order of prefixes.
TEST(PackedPath, GivesBackEveryUnitAndKeepsPrefixes) {
  const std::wstring paths[] = {L"", L"C:\\Windows\\a.dll", L"/tmp/caf\u00e9/\u6f22\u5b57.dll",
                                std::wstring(L"/x/") + static_cast<wchar_t>(0xDC80) + static_cast<wchar_t>(0xDCFF),
                                std::wstring(L"/y/") + static_cast<wchar_t>(0xD800) + L"z",
                                std::wstring(L"/") + static_cast<wchar_t>(0x7F) + static_cast<wchar_t>(0x80) +
                                    static_cast<wchar_t>(0x7FF) + static_cast<wchar_t>(0x800) +
                                    static_cast<wchar_t>(0xFFFF)};
  for (const std::wstring& path : paths) {
    EXPECT_EQ(unpackPath(packPath(path)), path);
    for (size_t cut = 0; cut <= path.size(); ++cut)
      EXPECT_TRUE(packPath(path).starts_with(packPath(path.substr(0, cut))));
  }
  EXPECT_FALSE(packPath(std::wstring(1, static_cast<wchar_t>(0x800))).starts_with(packPath(std::wstring(1, static_cast<wchar_t>(0x801)))));
  EXPECT_EQ(moduleKey(L"C:\\WIN\\Ab.DLL"), moduleKey(L"c:\\win\\aB.dll"));
}

// API-set hosts: in the system directory alone, by file name, once per
// name whatever its letter case.
TEST(RunMemo, HostsAreLookedForInTheSystemDirectoryAlone) {
  const std::filesystem::path dir = makeTestDir();
  const std::filesystem::path system = dir / "system32";
  std::filesystem::create_directories(system);
  writeTestFile(system / "tvk_host.dll", "MZ");
  writeTestFile(dir / "tvk_outside.dll", "MZ");
  RunMemo memo;
  LocatedModule& found = locateHostOnce(memo, system.wstring(), L"TVK_Host.dll");
  EXPECT_EQ(unpackPath(found.packedPath), joinPath(system.wstring(), L"TVK_Host.dll"));
  EXPECT_EQ(&locateHostOnce(memo, system.wstring(), L"tvk_host.DLL"), &found);
  for (const wchar_t* host : {L"tvk_outside.dll", L"../tvk_outside.dll", L"..\\tvk_outside.dll", L"tvk_none.dll"}) {
    EXPECT_EQ(locateHostOnce(memo, system.wstring(), host).packedPath, "") << host;
  }
  EXPECT_EQ(locateHostOnce(memo, L"", L"kernel32.dll").packedPath, "");
}

}  // namespace
