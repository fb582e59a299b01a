/*
 * Tests the API set schema reader on sections built by api_set_builder in versions 2, 4 and 6. It
 * covers how a contract name, with or without .dll and in any case, resolves to a host, how
 * importer-specific values override the default, and how each version's matching differs. Damaged
 * copies of a good section show that header faults refuse the schema, while faults in one entry
 * only lose that contract or its host. A built PE file checks finding the section and the status
 * reported for each failure.
 */
#include "pe/api_set_schema.h"

#include <gtest/gtest.h>

#include <string>

#include "pe/records.h"
#include "tests/support/api_set_builder.h"
#include "tests/support/pe_builder.h"

namespace {

using api_set_builder::contract;
using pe::ApiSetAnswer;

// One contract of each kind: a plain one, one with exceptions for two
// importers, one without host, and an extension.
std::vector<api_set_builder::Contract> contracts() {
  // Five contracts. The synch one has a default (empty importer) of kernel32.dll plus two
  // importer-specific hosts, and the empty one has no host at all.
  return {
      contract("api-ms-win-crt-runtime-l1-1-0", "ucrtbase.dll"),
      {"api-ms-win-core-synch-l1-2-0",
       {{"", "kernel32.dll"}, {"kernel32.dll", "kernelbase.dll"}, {"zlib.dll", "zhost.dll"}}},
      contract("api-ms-win-core-empty-l1-1-0", ""),
      contract("ext-ms-win-gdi-draw-l1-1-0", "gdi32full.dll"),
      contract("api-ms-win-core-path-l1-1-0", "kernelbase.dll"),
  };
}

// Fails the test when the reader refuses the section, but still returns the schema.
pe::ApiSetSchema schemaOf(std::vector<uint8_t> section) {
  pe::ApiSetSchema schema;
  EXPECT_TRUE(pe::readApiSetSchema(std::move(section), schema));
  return schema;
}

// Turns a resolution into one string per case; app.exe is an importer that no contract lists.
std::string lookUp(const pe::ApiSetSchema& schema, const std::u16string& name, const std::u16string& importer = u"app.exe") {
  pe::ApiSetResolution r = pe::resolveApiSet(schema, name, importer);
  switch (r.answer) {
    case ApiSetAnswer::NotInSchema:
      return "not in schema";
    case ApiSetAnswer::NoHost:
      return "no host";
    case ApiSetAnswer::Host:
      return std::string(r.host.begin(), r.host.end());
  }
  return "";
}

// Versions 2 and 4 need the whole contract name. Version 6 compares only what precedes the last
// hyphen, so "l1-1-1.dll" and "l1-1-0.dll.dll" still find the l1-1-0 entry, while "l1-2-0" does
// not.
TEST(ApiSetSchema, LooksUpEachVersionByItsRule) {
  struct Case {
    std::u16string name;
    std::u16string importer;
    const char* v2;  // what versions 2, 4 and 6 give
    const char* v4;
    const char* v6;
  } cases[] = {
      {u"api-ms-win-crt-runtime-l1-1-0.dll", u"app.exe", "ucrtbase.dll", "ucrtbase.dll", "ucrtbase.dll"},
      {u"API-MS-Win-CRT-Runtime-L1-1-0.DLL", u"app.exe", "ucrtbase.dll", "ucrtbase.dll", "ucrtbase.dll"},
      {u"api-ms-win-crt-runtime-l1-1-0", u"app.exe", "ucrtbase.dll", "ucrtbase.dll", "ucrtbase.dll"},
      // Version 6 matches the part before the last hyphen: a later minor
      // version of the contract is the same entry.
      {u"api-ms-win-crt-runtime-l1-1-1.dll", u"app.exe", "not in schema", "not in schema", "ucrtbase.dll"},
      {u"api-ms-win-crt-runtime-l1-2-0.dll", u"app.exe", "not in schema", "not in schema", "not in schema"},
      {u"api-ms-win-crt-runtime-l1-1.dll", u"app.exe", "not in schema", "not in schema", "not in schema"},
      {u"api-ms-win-crt-runtime.dll", u"app.exe", "not in schema", "not in schema", "not in schema"},
      // Only the last hyphen counts in version 6, whatever follows it.
      {u"api-ms-win-crt-runtime-l1-1-0.dll.dll", u"app.exe", "not in schema", "not in schema", "ucrtbase.dll"},
      {u"api-ms-win-crt-runtimf-l1-1-0.dll", u"app.exe", "not in schema", "not in schema", "not in schema"},
      {u"api-ms-win-core-path-l1-1-0.dll", u"app.exe", "kernelbase.dll", "kernelbase.dll", "kernelbase.dll"},
      // Per-importer values, the importer's file name A-Z folded.
      {u"api-ms-win-core-synch-l1-2-0.dll", u"app.exe", "kernel32.dll", "kernel32.dll", "kernel32.dll"},
      {u"api-ms-win-core-synch-l1-2-0.dll", u"KERNEL32.DLL", "kernelbase.dll", "kernelbase.dll", "kernelbase.dll"},
      {u"api-ms-win-core-synch-l1-2-0.dll", u"zlib.dll", "zhost.dll", "zhost.dll", "zhost.dll"},
      {u"api-ms-win-core-synch-l1-2-0.dll", u"zlib.dl", "kernel32.dll", "kernel32.dll", "kernel32.dll"},
      {u"api-ms-win-core-synch-l1-2-0.dll", u"", "kernel32.dll", "kernel32.dll", "kernel32.dll"},
      {u"api-ms-win-core-empty-l1-1-0.dll", u"app.exe", "no host", "no host", "no host"},
      // Extensions: version 2 knows only "api-" names.
      {u"ext-ms-win-gdi-draw-l1-1-0.dll", u"app.exe", "not in schema", "gdi32full.dll", "gdi32full.dll"},
      {u"apx-ms-win-crt-runtime-l1-1-0.dll", u"app.exe", "not in schema", "not in schema", "not in schema"},
      {u"", u"app.exe", "not in schema", "not in schema", "not in schema"},
  };
  // Each version is built from the same five contracts and must report its version and a count of
  // 5. Each case then expects the column for that version.
  for (uint32_t version : {2u, 4u, 6u}) {
    pe::ApiSetSchema schema = schemaOf(api_set_builder::buildSchema(version, contracts()));
    EXPECT_EQ(schema.version, version);
    EXPECT_EQ(schema.count, 5u);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "version " << version << ": "
                                      << std::string(c.name.begin(), c.name.end()) << " from "
                                      << std::string(c.importer.begin(), c.importer.end()));
      EXPECT_EQ(lookUp(schema, c.name, c.importer), version == 2 ? c.v2 : version == 4 ? c.v4 : c.v6);
    }
  }
}

// Builds 300 contracts in each version, and every one must resolve to its own host. ASSERT stops
// at the first miss, which names the version.
TEST(ApiSetSchema, FindsEveryContractOfALargeSchema) {
  std::vector<api_set_builder::Contract> many;
  for (int i = 0; i < 300; ++i) many.push_back(contract("api-ms-win-test-c" + std::to_string(i) + "-l1-1-0",
                                                         "host" + std::to_string(i) + ".dll"));
  for (uint32_t version : {2u, 4u, 6u}) {
    pe::ApiSetSchema schema = schemaOf(api_set_builder::buildSchema(version, many, 0x1F));
    for (int i = 0; i < 300; ++i) {
      const std::string name = "api-ms-win-test-c" + std::to_string(i) + "-l1-1-0.dll";
      ASSERT_EQ(lookUp(schema, std::u16string(name.begin(), name.end())), "host" + std::to_string(i) + ".dll")
          << "version " << version;
    }
  }
}

// Overwrites the 32-bit value at a byte offset of the section.
void damage(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { pe_builder::put32(bytes, at, value); }

// A hostile namespace is read as far as it holds together: a header that
// does not fit refuses the schema; a broken entry, name or value is a
// contract not found or without host. Never a read outside the section.
TEST(ApiSetSchema, HostileCountsAndOffsets) {
  const std::u16string runtime = u"api-ms-win-crt-runtime-l1-1-0.dll";
  for (uint32_t version : {2u, 4u, 6u}) {
    SCOPED_TRACE(testing::Message() << "version " << version);
    // A good section per version; every fault below is made in a fresh copy of it, so faults never
    // combine.
    const std::vector<uint8_t> good = api_set_builder::buildSchema(version, contracts());
    const api_set_builder::Layout layout = api_set_builder::layoutOf(version);
    const size_t size = good.size();
    pe::ApiSetSchema schema;

    // Header faults: the schema is refused.
    struct Refused {
      const char* what;
      size_t at;
      uint32_t value;
    } refused[] = {
        {"unknown version", 0, version + 1},
        {"count past the section", layout.countAt, 0xFFFFFFFF},
        {"count one too many", layout.countAt, static_cast<uint32_t>((size - layout.entriesAt) / layout.entrySize + 1)},
    };
    // Version+1 is unknown for 2, 4 and 6 alike. The last count is the smallest whose entries run
    // past the section: with 100 bytes after entriesAt and 24-byte entries, 4 fit and 5 is
    // written.
    for (const Refused& r : refused) {
      std::vector<uint8_t> bytes = good;
      damage(bytes, r.at, r.value);
      EXPECT_FALSE(pe::readApiSetSchema(bytes, schema)) << r.what;
    }
    // Sections cut to nothing, to 3 bytes, or to one byte short of the entries are too short for a
    // header and are refused.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{layout.entriesAt - 1}}) {
      EXPECT_FALSE(pe::readApiSetSchema(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), schema)) << cut;
    }
    if (version == 6) {
      // Version 6 also refuses when the header offset at byte 16 or 20 equals the section size or
      // lies near 2^32. Byte 20 holds the hash table offset, as the overlay case below uses.
      for (size_t field : {16u, 20u}) {
        for (uint32_t value : {static_cast<uint32_t>(size), 0xFFFFFFF0u}) {
          std::vector<uint8_t> bytes = good;
          damage(bytes, field, value);
          EXPECT_FALSE(pe::readApiSetSchema(bytes, schema)) << field;
        }
      }
    }

    // Entry, name and value faults, in the runtime contract's entry.
    pe::ApiSetSchema sorted = schemaOf(good);
    // Version 6 keeps full contract names; versions 2 and 4 keep them without the leading "api-".
    const std::string wanted = version == 6 ? "api-ms-win-crt-runtime-l1-1-0" : "ms-win-crt-runtime-l1-1-0";
    size_t entry = 0;
    // Finds the runtime contract's entry by reading each name straight from the bytes. The offset
    // is at entryNameAt and the byte length 4 bytes later; the low byte of each UTF-16 unit is
    // taken, which works for these ASCII names.
    for (uint32_t i = 0; i < sorted.count; ++i) {
      const size_t at = layout.entriesAt + i * layout.entrySize + layout.entryNameAt;
      std::string name;
      for (uint32_t k = 0; k < pe_builder::get32(good, at + 4); k += 2) name += static_cast<char>(good[pe_builder::get32(good, at) + k]);
      if (name == wanted) entry = layout.entriesAt + i * layout.entrySize;
    }
    ASSERT_NE(entry, 0u);
    const size_t nameAt = entry + layout.entryNameAt;
    // The entry field holding the value array's offset differs per version: byte 8, 20 or 16.
    const size_t valueField = version == 2 ? entry + 8 : version == 4 ? entry + 20 : entry + 16;
    const uint32_t valuesAt = pe_builder::get32(good, valueField);
    // The first value record lies at valuesAt+4 for version 2, +12 for version 4 and +4 for
    // version 6. The host's offset lies 8 bytes into it and its length 12 bytes in.
    const size_t firstValue = valuesAt + (version == 2 ? 4 : version == 4 ? 8 : 0) + (version == 2 ? 0 : 4);
    struct Broken {
      const char* what;
      size_t at;
      uint32_t value;
      const char* expected;
    } broken[] = {
        {"name out of the section", nameAt, static_cast<uint32_t>(size), "not in schema"},
        {"name running off the end", nameAt + 4, static_cast<uint32_t>(size), "not in schema"},
        {"odd name length", nameAt + 4, pe_builder::get32(good, nameAt + 4) - 1, "not in schema"},
        {"name overlapping the header", nameAt, 0, "not in schema"},
        {"values out of the section", valueField, static_cast<uint32_t>(size), "no host"},
        {"host out of the section", static_cast<uint32_t>(firstValue + 8), 0xFFFFFFFE, "no host"},
        {"host running off the end", static_cast<uint32_t>(firstValue + 12), 0x7FFFFFFE, "no host"},
        {"host of length zero", static_cast<uint32_t>(firstValue + 12), 0, "no host"},
    };
    // Name faults make the contract unfindable, while value and host faults keep it found but
    // answer "no host". An odd byte length cannot hold whole UTF-16 units.
    for (const Broken& b : broken) {
      std::vector<uint8_t> bytes = good;
      damage(bytes, b.at, b.value);
      EXPECT_EQ(lookUp(schemaOf(bytes), runtime), b.expected) << b.what;
    }
    // A value count past the section (in the entry for version 6, at the
    // head of the value array before that).
    std::vector<uint8_t> bytes = good;
    // A value count far beyond what the section holds must answer "no host".
    damage(bytes, version == 6 ? entry + 20 : valuesAt + (version == 4 ? 4 : 0), 0x10000000);
    EXPECT_EQ(lookUp(schemaOf(bytes), runtime, u"kernel32.dll"), "no host");
    if (version == 6) {
      // Hash entries pointing past the entries, and a hash table laid over
      // the entries themselves.
      std::vector<uint8_t> hashed = good;
      // Sets the second field of each 8-byte hash record to count, one past the last entry.
      for (uint32_t i = 0; i < sorted.count; ++i) damage(hashed, sorted.hashesAt + 8 * i + 4, sorted.count);
      EXPECT_EQ(lookUp(schemaOf(hashed), runtime), "not in schema");
      std::vector<uint8_t> overlaid = good;
      // Moves the hash table offset onto the entries, so its records are read from entry bytes.
      damage(overlaid, 20, layout.entriesAt);
      EXPECT_EQ(lookUp(schemaOf(overlaid), runtime), "not in schema");
    }
  }
}

TEST(ApiSetSchema, SectionFoundInTheFileAsItLies) {
  const std::vector<uint8_t> section = api_set_builder::buildSchema(6, contracts());
  // schemaFile wraps the section in a PE file. The offset and length found must lie inside the
  // file and cover exactly the section's bytes.
  std::vector<uint8_t> file = api_set_builder::schemaFile(section);
  uint64_t offset = 0, length = 0;
  ASSERT_EQ(pe::findApiSetSection(file.data(), file.size(), offset, length), pe::ReadStatus::Read);
  ASSERT_LE(offset + length, file.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                 file.begin() + static_cast<std::ptrdiff_t>(offset + length)),
            section);
  // What fails is told: the section table cut short, the headers before it,
  // or no section of that name.
  const size_t table = pe_builder::sectionHeaderAt(file, 0);
  std::vector<uint8_t> renamed = file;
  // Changes the final byte of the first section's name, so no section carries the expected name
  // and the answer is Absent.
  renamed[table + sizeof(pe::SectionHeaderRecord::name) - 1] = 'x';
  const std::vector<uint8_t> text(200, 'a');
  struct {
    const char* what;
    const std::vector<uint8_t>& file;
    size_t size;
    pe::ReadStatus status;
  } cases[] = {{"a section table cut short", file, table + sizeof(pe::SectionHeaderRecord) - 1, pe::ReadStatus::SectionTable},
               {"cut inside the optional header, before the table", file, pe_builder::kOptionalHeaderAt + 1, pe::ReadStatus::SectionTable},
               {"a file header cut short", file, pe_builder::kFileHeaderAt + 4, pe::ReadStatus::Headers},
               {"another section's name", renamed, renamed.size(), pe::ReadStatus::Absent},
               {"a text file", text, text.size(), pe::ReadStatus::Headers}};
  // Sizes passed here may be shorter than the vector, so the reader must stop at the given length.
  // The status name is streamed on a mismatch.
  for (const auto& c : cases) {
    const pe::ReadStatus status = pe::findApiSetSection(c.file.data(), c.size, offset, length);
    EXPECT_EQ(status, c.status) << c.what << ": " << pe::readStatusName(status);
  }
}

}  // namespace
