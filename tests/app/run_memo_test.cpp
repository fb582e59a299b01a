#include "app/run_memo.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

  const FileRecord& first = inspectOnce(memo, asWritten, false);
  EXPECT_FALSE(first.mapError);
  EXPECT_EQ(first.machine, 0x8664);
  EXPECT_EQ(first.version, "2.3.4.5");
  EXPECT_FALSE(first.exports);
  EXPECT_TRUE(exportTableOf(first).names.empty());

  const FileRecord& again = inspectOnce(memo, shouted, true);
  EXPECT_EQ(&again, &first);
  EXPECT_EQ(memo.files.size(), 1u);
  EXPECT_NE(shouted.packedPath, asWritten.packedPath);
  ASSERT_TRUE(again.exports);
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
  const FileRecord& file = inspectOnce(memo, located, true);
  EXPECT_TRUE(file.mapError);
  EXPECT_EQ(file.machine, 0);
  EXPECT_TRUE(file.exports);
  EXPECT_EQ(&inspectOnce(memo, located, true), &file);
}

// A DLL importing `names`.
void writeImporter(const std::filesystem::path& path, const std::vector<std::string>& names) {
  pe_builder::ImportSpec plan;
  for (const std::string& name : names) plan.imports.push_back(pe_builder::named(name));
  EXPECT_TRUE(pe_builder::writeFile(path, pe_builder::buildPe(pe_builder::importImage(plan))));
}

LocatedModule& located(RunMemo& memo, const std::string& name, const std::wstring& path) {
  LocatedModule& module = memo.names[name];
  module.packedPath = packPath(path);
  return module;
}

// A module under the scanned folder is read once for its found line and its
// scan: a file rewritten in between is scanned as it was read, unless its
// scan comes under another spelling of the same key. A link to a file
// scanned already is Done, and so is a key taken before.
TEST(RunMemo, AFollowedModuleIsScannedFromItsFoundLinesRead) {
  const std::filesystem::path dir = makeTestDir();
  const std::wstring path = (dir / "tvk_scan.dll").wstring();
  writeImporter(path, {"tvk_first.dll"});
  std::filesystem::create_hard_link(dir / "tvk_scan.dll", dir / "tvk_link.dll");
  RunMemo memo;
  memo.scannedUnder = moduleKey(dir.wstring());
  LocatedModule& module = located(memo, "tvk_scan.dll", path);
  LocatedModule& link = located(memo, "tvk_link.dll", (dir / "tvk_link.dll").wstring());
  inspectOnce(memo, module, path, false, true);
  inspectOnce(memo, link, (dir / "tvk_link.dll").wstring(), false, true);
  EXPECT_EQ(&fileOf(*link.file), module.file);
  writeImporter(path, {"tvk_second.dll"});

  ScanInput input;
  uint32_t error = 0;
  ASSERT_EQ(startScan(memo, module, path, input, error), ScanStart::Ready);
  EXPECT_EQ(input.names, pe::ImportNameList{"tvk_first.dll"});
  EXPECT_EQ(input.machine, 0x8664);
  EXPECT_EQ(startScan(memo, module, path, input, error), ScanStart::Done);
  EXPECT_EQ(startScan(memo, link, (dir / "tvk_link.dll").wstring(), input, error), ScanStart::Done);
  EXPECT_EQ(memo.scanBytesHeld, 0u);

  // Another spelling, read afresh at its scan.
  RunMemo again;
  again.scannedUnder = moduleKey(dir.wstring());
  LocatedModule& lower = located(again, "tvk_scan.dll", path);
  const std::wstring shoutedPath = (dir / "TVK_SCAN.DLL").wstring();
  LocatedModule& shouted = located(again, "TVK_SCAN.DLL", shoutedPath);
  inspectOnce(again, lower, path, false, true);
  writeImporter(path, {"tvk_third.dll"});
  inspectOnce(again, shouted, shoutedPath, false, true);
  ScanInput fresh;
  ASSERT_EQ(startScan(again, shouted, shoutedPath, fresh, error), ScanStart::Ready);
  EXPECT_EQ(fresh.names, pe::ImportNameList{"tvk_third.dll"});
  EXPECT_EQ(startScan(again, lower, path, fresh, error), ScanStart::Done);
  EXPECT_EQ(again.scanBytesHeld, 0u);
}

// A module gone since its found line, or one that never mapped, is
// unreadable at its scan with the system's code, and taken once.
TEST(RunMemo, AModuleThatCannotBeScannedIsTakenOnce) {
  const std::filesystem::path dir = makeTestDir();
  const std::wstring gone = (dir / "tvk_gone.dll").wstring();
  const std::wstring notes = (dir / "notes.dll").wstring();
  writeImporter(gone, {"tvk_first.dll"});
  writeTestFile(notes, "not an image");
  RunMemo memo;
  memo.scannedUnder = moduleKey(dir.wstring());
  LocatedModule& removed = located(memo, "tvk_gone.dll", gone);
  LocatedModule& text = located(memo, "notes.dll", notes);
  inspectOnce(memo, removed, gone, false, true);
  inspectOnce(memo, text, notes, false, true);
  std::filesystem::remove(gone);
  for (auto [module, path] : {std::pair{&removed, gone}, std::pair{&text, notes}}) {
    ScanInput input;
    uint32_t error = 0;
    EXPECT_EQ(startScan(memo, *module, path, input, error), ScanStart::Unreadable);
    EXPECT_EQ(error, module == &removed ? 2u : *module->file->mapError);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(startScan(memo, *module, path, input, error), ScanStart::Done);
  }
  EXPECT_EQ(memo.scanBytesHeld, 0u);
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
