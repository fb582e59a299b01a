// The profile document: what is written reads back the same, and every kind
// of hostile file is one named problem, never a crash or a large allocation.
#include "profile/reader.h"
#include "profile/writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/profile/documents.h"

namespace {

using namespace profile_documents;

// Builds a four-slot table that the writer spells as [[0,null],[2,null],[3,"NTDLL.RtlFoo"]] under
// ordinalBase 5. The Empty slot 1 is left out, and the Forwarder slot 3 carries its text, as the
// hostile test's exports string shows.
pe::ExportTable sampleExports() {
  pe::ExportTable table;
  table.ordinalBase = 5;
  using Slot = pe::ExportSlot;
  table.slots = {Slot::Function, Slot::Empty, Slot::Function, Slot::Forwarder};
  // Unsorted on purpose, and bytes that are no UTF-8: kept as stored.
  const std::vector<std::pair<std::string, uint16_t>> names = {
      {"Zeta", 0}, {"Alpha", 2}, {std::string("odd\x01\x80\xFF\"\\", 7), 3}, {"Orphan", 9}};
  for (const auto& [name, index] : names) {
    // Each entry stores the offset where its name starts in nameText, taken before the name is
    // appended. So Zeta starts at 0, and Alpha at 5, after Zeta's four bytes and its NUL.
    table.names.push_back({static_cast<uint32_t>(table.nameText.size()), index});
    table.nameText += name;
    table.nameText += '\0';
  }
  // Attaches the forwarder text to slot 3, the only Forwarder slot; the round-trip test expects
  // exactly this one forwarder back, with index 3.
  EXPECT_TRUE(pe::addForwarder(table, 3, "NTDLL.RtlFoo"));
  return table;
}

// Two modules in the byte order the reader demands. First KERNEL32.dll, with machine 0x8664 (34404
// in the written JSON) and the table above. Then a non-ASCII name with no version and no table,
// whose UTF-8 lead byte sorts after any ASCII letter.
SystemProfile sampleProfile() {
  SystemProfile profile;
  profile.folder = L"C:\\Windows\\system32";
  profile.separator = L'\\';
  profile.tool = "tavrenik 1.0.0";
  profile.captured = "2026-01-02 03:04:05.678";
  profile.windows = L"Windows 10 Pro 22H2 (build 19045.3803)";
  profile.knownDlls = std::vector<std::wstring>{L"kernel32.dll", L"user32.dll"};
  EXPECT_TRUE(addProfileModule(profile, "KERNEL32.dll", 0x8664, "10.0.19041.3636",
                               std::make_shared<pe::ExportTable>(sampleExports())));
  EXPECT_TRUE(addProfileModule(profile, "\u00E9t\u00E9.dll", 0x14C, ""));
  // Gives the optional schema part something to round-trip, and something to leave out when it is
  // not asked for.
  addSampleSchema(profile);
  return profile;
}

// Hands the string's bytes to the reader unchanged; the cast only changes the pointer type.
bool read(const std::string& bytes, ProfileParts parts, SystemProfile& profile, std::string& problem) {
  return readProfileBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), parts, profile, problem);
}

// Reads as a run that asks for every module's table does.
bool readWhole(const std::string& bytes, ProfileParts parts, SystemProfile& profile, std::string& problem) {
  // A profile with an index loads its tables only on request. Asking for every one here and then
  // taking profileProblem makes a fault inside a table fail the whole read, as a fault in the head
  // already does.
  if (!read(bytes, parts, profile, problem)) return false;
  for (const ProfileModule& module : profile.modules) profileExports(profile, module);
  problem = profileProblem(profile);
  return problem.empty();
}

// A gzip profile of tavrenik's with the count of its header's index set
// to `count` (and no entries after it).
std::string withIndexCount(const std::string& indexed, uint64_t count) {
  // Bytes 10 and 11 of a gzip member with an extra field hold that field's length, low byte first.
  const size_t extraLength = static_cast<unsigned char>(indexed[10]) | size_t{static_cast<unsigned char>(indexed[11])} << 8;
  std::string index(1, '\x01');
  // Writes the count seven bits at a time, lowest first, with the high bit set on every byte but
  // the last. For example, 16385 gives 0x81 0x80 0x01, so the index is 4 bytes.
  do {
    index += static_cast<char>((count & 0x7F) | (count > 0x7F ? 0x80 : 0));
    count >>= 7;
  } while (count != 0);
  // Keeps the ten fixed header bytes, flags included, so the member still announces an extra
  // field.
  std::string out = indexed.substr(0, 10);
  // The extra field's length is the four-byte subfield header plus the index: 8 for 16385 and 11
  // for 2^40. It never exceeds 15, so its high byte is always zero.
  out += static_cast<char>(index.size() + 4);
  out += '\0';
  // A single subfield tagged TV, whose two-byte length is the index's size.
  out += "TV";
  out += static_cast<char>(index.size());
  out += '\0';
  // Skips the old header, its length bytes and its old extra field (12 + extraLength) and keeps
  // the compressed data after them, so only the index's count changes.
  return out + index + indexed.substr(12 + extraLength);
}

// Replaces only the first match. A pattern that no longer occurs fails the test with that pattern
// shown and returns the text unchanged, so a case never quietly tests the valid file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SystemProfile, WhatIsWrittenReadsBackTheSame) {
  const SystemProfile original = sampleProfile();
  // Each sample is written both plain and gzip, then read with both optional parts asked for.
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    const std::string bytes = written(original, gzip);
    // Only the gzip form may begin with the gzip magic bytes 1F 8B.
    EXPECT_EQ(bytes.size() >= 2 && bytes[0] == '\x1F' && bytes[1] == '\x8B', gzip);
    SystemProfile profile;
    std::string problem;
    ASSERT_TRUE(read(bytes, {true, true}, profile, problem)) << problem;
    EXPECT_EQ(profile.folder, original.folder);
    EXPECT_EQ(profile.separator, L'\\');
    EXPECT_EQ(profile.tool, original.tool);
    EXPECT_EQ(profile.captured, original.captured);
    EXPECT_EQ(profile.windows, original.windows);
    EXPECT_EQ(profile.knownDlls, original.knownDlls);
    ASSERT_EQ(profile.modules.size(), 2u);
    EXPECT_EQ(profileName(profile, profile.modules[0]), "KERNEL32.dll");
    EXPECT_EQ(profileVersion(profile, profile.modules[0]), "10.0.19041.3636");
    EXPECT_EQ(profileName(profile, profile.modules[1]), "\u00E9t\u00E9.dll");
    EXPECT_EQ(profile.modules[1].machine, 0x14C);
    EXPECT_EQ(profileVersion(profile, profile.modules[1]), "");
    // Lookup ignores case only in ASCII letters and matches the whole name. The é bytes must be
    // spelled exactly, with only T upper-cased, and a name without .dll finds nothing.
    EXPECT_EQ(findProfileModule(profile, "kernel32.DLL"), &profile.modules[0]);
    EXPECT_EQ(findProfileModule(profile, "\xC3\xA9T\xC3\xA9.DLL"), &profile.modules[1]);
    EXPECT_EQ(findProfileModule(profile, "kernel32"), nullptr);
    // Paths join the folder and the name with the captured separator.
    EXPECT_EQ(profilePath(profile, L"a.dll"), L"C:\\Windows\\system32\\a.dll");
    ASSERT_TRUE(profile.apiSetSchema.has_value());
    EXPECT_EQ(profile.apiSetSchema->bytes, original.apiSetSchema->bytes);

    // Slots, names (their order, bytes and indexes) and forwarders' texts
    // are kept.
    // A gzip profile's tables are read when asked for.
    EXPECT_EQ(profile.exports.empty(), gzip);
    // A module written without a table gives nullptr and leaves profileProblem empty, so a null
    // table alone is not an error.
    const std::shared_ptr<const pe::ExportTable> kernelExports = profileExports(profile, profile.modules[0]);
    ASSERT_NE(kernelExports, nullptr) << profileProblem(profile);
    EXPECT_EQ(profileExports(profile, profile.modules[1]), nullptr);
    EXPECT_EQ(profileProblem(profile), "");
    const pe::ExportTable& table = *kernelExports;
    EXPECT_EQ(table.ordinalBase, 5u);
    EXPECT_EQ(table.slots, sampleExports().slots);
    ASSERT_EQ(table.names.size(), 4u);
    const pe::ExportTable expected = sampleExports();
    // Names come back in the order written, not sorted, with their exact bytes and slot indexes,
    // Orphan's 9 included.
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(pe::exportedName(table, table.names[i]), pe::exportedName(expected, expected.names[i]));
      EXPECT_EQ(table.names[i].index, expected.names[i].index);
    }
    ASSERT_EQ(table.forwarders.size(), 1u);
    EXPECT_EQ(table.forwarders[0].index, 3u);
    EXPECT_EQ(pe::forwarderText(table, table.forwarders[0]), "NTDLL.RtlFoo");

    // The parts a run does not ask for are not read.
    SystemProfile lean;
    // Default parts ask for neither tables nor schema. The modules still come back, while the
    // other two stay empty.
    ASSERT_TRUE(read(bytes, {}, lean, problem)) << problem;
    EXPECT_EQ(lean.modules.size(), 2u);
    EXPECT_TRUE(lean.exports.empty());
    EXPECT_FALSE(lean.apiSetSchema.has_value());
  }
}

// The head as tavrenik writes it is read where it lies; any other JSON form of
// it goes through the JSON library: both give the same profile.
TEST(SystemProfile, AHeadInAnyJsonFormReadsTheSame) {
  const SystemProfile original = sampleProfile();
  const std::string valid = written(original, false);
  // Each pair respells one piece of the writer's exact text as equivalent JSON, such as an escaped
  // letter or spaces around separators. The empty pair reads the unchanged file as a control.
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"\"tool\":\"tavrenik", "\"tool\":\"tav\\u0072enik"},
      {"\"schema\":1,", "\"schema\" : 1 ,"},
      {"\"knownDlls\":[\"kernel32.dll\",", "\"knownDlls\":[ \"kernel32.dll\" ,"},
      {"\"folder\":\"C:", "\"folder\":\"\\u0043:"},
      {"", ""},
  };
  for (const auto& [from, to] : forms) {
    SCOPED_TRACE(to);
    for (bool gzip : {false, true}) {
      const std::string text = from.empty() ? valid : replaced(valid, from, to);
      SystemProfile profile;
      std::string problem;
      // The gzip form here is made by the test's helper, with no index, so the read-through gzip
      // path is checked alongside the plain one.
      ASSERT_TRUE(read(gzip ? gzipped(text) : text, {}, profile, problem)) << problem;
      EXPECT_EQ(profile.folder, original.folder);
      EXPECT_EQ(profile.separator, original.separator);
      EXPECT_EQ(profile.tool, original.tool);
      EXPECT_EQ(profile.captured, original.captured);
      EXPECT_EQ(profile.windows, original.windows);
      EXPECT_EQ(profile.knownDlls, original.knownDlls);
      EXPECT_EQ(profile.modules.size(), 2u);
    }
  }
}

struct HostileCase {
  const char* what;
  std::string bytes;
  std::string problem;  // a part of the line
  // Both parts are asked for by default, so faults in the tables and the schema are reached.
  ProfileParts parts = {true, true};
};

TEST(SystemProfile, HostileProfilesAreOneNamedProblem) {
  const std::string valid = written(sampleProfile(), false);
  const std::string module = "[\"KERNEL32.dll\",34404,\"10.0.19041.3636\"]";
  // The sample table exactly as the writer spells it, used as an anchor for replacements.
  const std::string exports = "{\"ordinalBase\":5,\"functions\":[[0,null],[2,null],[3,\"NTDLL.RtlFoo\"]]";
  std::string manyTables;
  {
    // Hundreds of small entries each asking for a whole address table.
    std::string modules, tables;
    // Adds 400 modules, each with a table naming index 65535, the largest one accepted (65536 is
    // refused below). The text is tiny but claims far more slots than a file this size could
    // describe.
    for (int i = 0; i < 400; ++i) {
      // Numbering from 1000 keeps every name four digits wide, so byte order equals numeric order.
      // Each name also sorts after KERNEL32.dll (m is above K) and before the é name, as the order
      // check needs.
      modules += ",\n[\"m" + std::to_string(1000 + i) + ".dll\",0,null]";
      tables += ",{\"ordinalBase\":0,\"functions\":[[65535,null]],\"names\":[]}";
    }
    // The modules go right after KERNEL32.dll's entry and the tables after the last null in the
    // exports list, so both lists grow to 402 entries and still match.
    manyTables = replaced(replaced(valid, module, module + modules), "\nnull]}", "\nnull" + tables + "]}");
  }
  // A profile gzipped by hand has no index: it is read through.
  const std::string gz = gzipped(valid);
  std::string flipped = gz;
  // XOR with 0x55 changes one byte in the middle of the deflate data, which inflating or the
  // checksum must catch.
  flipped[gz.size() / 2] = static_cast<char>(flipped[gz.size() / 2] ^ 0x55);
  // One that tavrenik wrote is read as far as the modules, and each table
  // when asked for: a fault shows when a table it lies in is read.
  const std::string indexed = written(sampleProfile(), true);
  // A copy of the sample whose first table is made large, then written with the index.
  SystemProfile large = sampleProfile();
  {
    // A table that fills most of the file, so that a byte in its middle is one of its own.
    pe::ExportTable table = sampleExports();
    for (uint16_t i = 0; i < 3000; ++i) {
      table.names.push_back({static_cast<uint32_t>(table.nameText.size()), i});
      // The names vary as i times 7919 mod 100003, so they are not a plain run of counts. For
      // example, 1 gives 7919 and 13 gives 2944.
      table.nameText += "Function" + std::to_string(i * 7919u % 100003u) + '\0';
    }
    // 3000 slots make the table most of the file. Slot 3 is set back to Forwarder for the
    // forwarder that sampleExports attached there.
    table.slots.assign(3000, pe::ExportSlot::Function);
    table.slots[3] = pe::ExportSlot::Forwarder;
    large.exports[0] = std::make_shared<pe::ExportTable>(std::move(table));
  }
  std::string manyModules;
  {
    std::string modules;
    // i runs to 16384 inclusive, giving 16385 extra modules plus the sample's two, past the 16384
    // limit. Starting at 100000 keeps names six digits wide and in byte order.
    for (int i = 0; i <= 16384; ++i) modules += ",\n[\"m" + std::to_string(100000 + i) + ".dll\",0,null]";
    manyModules = replaced(valid, module, module + modules);
  }
  // A gzip profile whose names would take far more memory than twice its
  // size and 16 MiB: one name over and over, then enough text that does not
  // compress to keep it within what the file may inflate to.
  std::string heldTooMuch;
  {
    std::string names, noise;
    // Each name entry is 2 + 200 + 5 = 207 bytes, so 120000 of them inflate to 24,840,000 bytes
    // while compressing to very little.
    const std::string name = "[\"" + std::string(200, 'A') + "\",0],";
    for (int i = 0; i < 120000; ++i) names += name;
    uint32_t seed = 12345;
    for (int i = 0; i < 6000; ++i) {
      noise += ",[\"";
      for (int k = 0; k < 200; ++k) {
        // A fixed-seed linear congruential step, so the random letters are the same on every run.
        // That is 6000 entries of 207 bytes, or 1,242,000 bytes in all.
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>('A' + (seed >> 16) % 26);
      }
      noise += "\",1]";
    }
    // The names go at the head of the first names list, and the trailing comma joins them to its
    // old first entry.
    heldTooMuch = gzipped(replaced(valid, "\"names\":[", "\"names\":[" + names + "[\"B\",0]" + noise + ","));
  }
  std::string indexedFlipped = written(large, true);
  // Three quarters into the file lies inside the large table, so the fault is named as that
  // table's when the table is read.
  indexedFlipped[indexedFlipped.size() * 3 / 4] ^= 0x55;
  const HostileCase cases[] = {
      {"empty", "", "not a tavrenik profile"},
      {"an image", "MZ\x90\x00\x03", "not a tavrenik profile"},
      {"other JSON", "{\"name\":\"x\"}", "not a tavrenik profile"},
      {"a list", "[1,2]", "not a tavrenik profile"},
      {"a newer schema", replaced(valid, "{\"schema\":1", "{\"schema\":2"), "schema 2; this tavrenik reads schema 1"},
      {"a newer schema, gzip", gzipped("{\"schema\":7,\"future\":[]}"), "schema 7"},
      {"keys out of order", replaced(valid, "\"tool\"", "\"tools\""), "\"tools\" where \"tool\" belongs"},
      {"a key holding a line end", replaced(valid, "\"tool\"", "\"to\\nol\""), "\"to?ol\" where \"tool\" belongs"},
      {"parts missing", "{\"schema\":1}", "parts of it are missing"},
      {"cut short", valid.substr(0, valid.size() / 3), "not a tavrenik profile"},
      {"cut short in the exports", valid.substr(0, valid.size() - 40), "not JSON of a profile near byte"},
      {"text after the end", valid + "x", "text after its end"},
      {"nested deep", replaced(valid, "\"windows\":\"", "\"windows\":[[[[[[[[\""), "wrong kind"},
      {"truncated gzip", gz.substr(0, gz.size() - 30), "truncated gzip stream"},
      {"corrupt gzip", flipped, "gzip stream"},
      {"data after gzip", gz + "junk", "data after its end"},
      {"truncated gzip, indexed", indexed.substr(0, indexed.size() - 30), "truncated gzip stream"},
      {"corrupt gzip, indexed", indexedFlipped, "exports of KERNEL32.dll"},
      {"a gzip bomb", gzipped(std::string(4 << 20, ' ')), "inflates to more than 64 times"},
      {"a separator", replaced(valid, "\u00e9t\u00e9.dll", "..\\\\caf.dll"), "path separator: ..\\caf.dll"},
      {"a slash", replaced(valid, "\u00e9t\u00e9.dll", "sub/caf.dll"), "path separator"},
      {"a drive", replaced(valid, "\u00e9t\u00e9.dll", "c:caf.dll"), "path separator"},
      {"a control character", replaced(valid, "\u00e9t\u00e9.dll", "caf\\u0007.dll"), "control character: caf?.dll"},
      {"a device", replaced(valid, "\u00e9t\u00e9.dll", "aux.dll"), "naming a device: aux.dll"},
      {"a folder", replaced(valid, "\u00e9t\u00e9.dll", ".."), "naming a folder"},
      {"an empty name", replaced(valid, "\u00e9t\u00e9.dll", ""), "empty or too long"},
      {"a long name", replaced(valid, "\u00e9t\u00e9.dll", std::string(300, 'a')), "empty or too long"},
      {"a duplicate", replaced(valid, "\u00e9t\u00e9.dll", "KERNEL32.dll"), "two modules of one name: KERNEL32.dll"},
      {"names equal but for case out of byte order", replaced(valid, module, "[\"kernel32.dll\",0,null],\n" + module),
       "modules out of order: KERNEL32.dll"},
      {"an index claiming 2^40 modules", withIndexCount(indexed, uint64_t{1} << 40), "an index of more entries"},
      {"an index claiming more than a profile holds", withIndexCount(indexed, 16385), "an index of more entries"},
      {"too many modules", manyModules, "more than 16384 modules"},
      {"tables holding more than the size allows", heldTooMuch, "more to hold in memory than the profile's size"},
      {"a machine out of range", replaced(valid, "34404", "99999"), "a number out of range"},
      {"a version of letters", replaced(valid, "10.0.19041.3636", "ten"), "not digits and dots"},
      {"a literal that is none", replaced(valid, "\"10.0.19041.3636\"", "n\"\"\""), "not JSON of a profile near byte"},
      {"a table that begins as a literal", replaced(valid, exports, "n{" + exports), "not JSON of a profile near byte"},
      {"an empty folder", replaced(valid, "C:\\\\Windows\\\\system32", ""), "captured folder"},
      {"a separator of another kind", replaced(valid, "\"separator\":\"\\\\\"", "\"separator\":\":\""),
       "wrong kind"},
      {"a schema that does not read", replaced(valid, "\"section\":\"", "\"section\":\"AAAA"),
       "API-set schema that cannot be read"},
      {"a schema that is not base64", replaced(valid, "\"section\":\"", "\"section\":\"!!!!"),
       "API-set schema that cannot be read"},
      {"an index out of range", replaced(valid, exports, "{\"ordinalBase\":5,\"functions\":[[65536,null]]"),
       "number out of range"},
      {"a huge number", replaced(valid, exports, "{\"ordinalBase\":5,\"functions\":[[99999999999999999999,null]]"),
       "number out of range"},
      {"functions out of order", replaced(valid, "[0,null],[2,null]", "[2,null],[0,null]"), "out of order"},
      {"a name of wide characters", replaced(valid, "\"Zeta\"", "\"\\u0100\""), "not bytes"},
      {"more exports than modules", replaced(valid, "\nnull]}", "\nnull,\nnull]}"), "does not match"},
      {"fewer exports than modules", replaced(valid, ",\nnull]}", "]}"), "does not match"},
      {"exports keys out of order", replaced(valid, "{\"ordinalBase\":5,", "{\"base\":5,"),
       "\"base\" where \"ordinalBase\" belongs"},
      {"tables past the size", manyTables, "more table slots than the profile's size allows"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    SystemProfile profile;
    std::string problem;
    // readWhole also reads each table, so a fault in a table read on request counts as a failure
    // of the file.
    EXPECT_FALSE(readWhole(c.bytes, c.parts, profile, problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    // A problem is always one line; a key holding a line end is shown with '?' in its place.
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
  }
}

// Each bound of the head, at its limit and one past it; lengths in UTF-16
// units on both builds (U+1F600 takes two).
TEST(SystemProfile, TheHeadIsBoundedAsARealWindowsIs) {
  const std::string valid = written(sampleProfile(), false);
  // One character written as a JSON surrogate pair: one character, two UTF-16 units.
  const std::string astral = "\\ud83d\\ude00";
  // Quoted names joined by commas, the first without one, ready to replace the whole list.
  auto knownDlls = [](size_t count, const std::string& name) {
    std::string list;
    for (size_t i = 0; i < count; ++i) list += (i == 0 ? "\"" : ",\"") + name + "\"";
    return list;
  };
  struct Case {
    const char* what;
    std::string from, to;
    std::string problem;  // empty: it reads
    bool gzipToo = true;   // (a list that compresses past what a file may inflate to: plain only)
  };
  const std::string folder = "C:\\\\Windows\\\\system32";
  // For the folder, 2 + 253 + 2×2 = 259 units in 257 characters reads. With four pairs it is 263
  // units in 259 characters and is refused, so length is counted in units, not characters.
  const Case cases[] = {
      {"a tool of 255", "tavrenik 1.0.0", std::string(255, 't'), ""},
      {"a tool of 256", "tavrenik 1.0.0", std::string(256, 't'), "\"tool\" text longer than 255 UTF-16 units"},
      {"a folder of 259 units", folder, "C:" + std::string(253, 'a') + astral + astral, ""},
      {"a folder of 263 units in 259 characters", folder, "C:" + std::string(253, 'a') + astral + astral + astral + astral,
       "\"folder\" text longer than 259 UTF-16 units"},
      {"1024 KnownDLLs", "\"kernel32.dll\",\"user32.dll\"", knownDlls(1024, "k.dll"), ""},
      {"1025 KnownDLLs", "\"kernel32.dll\",\"user32.dll\"", knownDlls(1025, "k.dll"), "more than 1024 names"},
      {"a million empty KnownDLLs", "\"kernel32.dll\",\"user32.dll\"", knownDlls(1000000, ""), "empty KnownDLLs entry", false},
      {"a KnownDLLs entry of 512", "\"kernel32.dll\"", knownDlls(1, std::string(512, 'k')), "longer than 511"},
      {"a Windows text of 2049", "Windows 10 Pro", std::string(2049, 'W'), "longer than 2048"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool gzip : {false, true}) {
      if (gzip && !c.gzipToo) continue;
      const std::string text = replaced(valid, c.from, c.to);
      SystemProfile profile;
      std::string problem;
      const bool ok = read(gzip ? gzipped(text) : text, {}, profile, problem);
      EXPECT_EQ(ok, c.problem.empty()) << problem;
      // For a case meant to read, the expected part is empty and find returns 0, so this line only
      // tests the failing cases.
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

// gzip's tools read a file of several members as one document: so does the
// reader, whether the first member is tavrenik's own (with its index) or not.
TEST(SystemProfile, SeveralGzipMembersReadAsOne) {
  const SystemProfile original = sampleProfile();
  const std::string text = written(original, false);
  const std::string indexed = written(original, true);
  // Splits the text where the é name begins, so the first member ends inside the modules list.
  const size_t middle = text.find("\u00e9t\u00e9");
  const std::vector<std::pair<const char*, std::string>> files = {
      {"split in the modules", gzipped(text.substr(0, middle)) + gzipped(text.substr(middle))},
      {"an empty member between", gzipped(text.substr(0, 40)) + gzipped("") + gzipped(text.substr(40))},
      {"tavrenik's own, then a line end", indexed + gzipped("\n")},
      {"tavrenik's own, then an empty member", indexed + gzipped("")},
      {"an empty member, then tavrenik's own", gzipped("") + indexed},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    // Once with no optional parts and once with both.
    for (const ProfileParts parts : {ProfileParts{}, ProfileParts{true, true}}) {
      SystemProfile profile;
      std::string problem;
      ASSERT_TRUE(readWhole(bytes, parts, profile, problem)) << problem;
      ASSERT_EQ(profile.modules.size(), 2u);
      EXPECT_EQ(profileName(profile, profile.modules[1]), "\u00e9t\u00e9.dll");
      EXPECT_EQ(profile.knownDlls, original.knownDlls);
      // Tables are checked only when they were asked for.
      if (!parts.exports) continue;
      const std::shared_ptr<const pe::ExportTable> table = profileExports(profile, profile.modules[0]);
      ASSERT_NE(table, nullptr) << profileProblem(profile);
      EXPECT_EQ(table->names.size(), 4u);
    }
  }
  // What follows a member and does not begin another is still refused.
  for (const std::string& after : {std::string("x"), std::string("junk"), std::string(40, '\0')}) {
    SystemProfile profile;
    std::string problem;
    // A whole member followed by bytes that do not begin a gzip header is refused: a letter, a
    // word or 40 NULs.
    EXPECT_FALSE(readWhole(gzipped(text) + after, {true, true}, profile, problem));
    EXPECT_NE(problem.find("data after its end"), std::string::npos) << problem;
  }
}

// Names equal but for A-Z case are all kept, and a name finds the one
// spelled as it is, else the first in byte order, as a search of the folder
// does.
TEST(SystemProfile, NamesEqualButForCaseAreKeptAndChosenAsAFolderSearchDoes) {
  // Three names differing only in A-Z case, added in byte order. A (0x41) comes before a, and
  // a.DLL before a.dll since D (0x44) comes before d (0x64).
  SystemProfile original = sampleProfile();
  original.modules.clear();
  original.exports.clear();
  for (const char* name : {"A.dll", "a.DLL", "a.dll"}) ASSERT_TRUE(addProfileModule(original, name, 0x8664, ""));
  SystemProfile profile;
  std::string problem;
  // Written with the index and read with no optional parts.
  ASSERT_TRUE(read(written(original, true), {}, profile, problem)) << problem;
  ASSERT_EQ(profile.modules.size(), 3u);
  // An exact spelling finds its own module. A.DLL and a.Dll match none exactly, so they get index
  // 0, the first in byte order.
  const std::vector<std::pair<std::string, size_t>> lookups = {
      {"A.dll", 0}, {"a.DLL", 1}, {"a.dll", 2}, {"A.DLL", 0}, {"a.Dll", 0}};
  for (const auto& [name, found] : lookups) {
    SCOPED_TRACE(name);
    EXPECT_EQ(findProfileModule(profile, name), &profile.modules[found]);
  }
}

}  // namespace
