/*
 * Loads an API-set schema from an image file on disk and checks, through hostOf, which host each
 * contract name resolves to. The tests cover a schema too large for one read, files that must fail
 * to load, non-ASCII wide names and, off Windows, an installed system schema when one exists.
 */
#include "image/api_set_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/api_set_builder.h"
#include "tests/support/pe_builder.h"
#include "tests/support/temp_dir.h"

namespace {

// Folds resolveContract's three answers into one string, so each expectation is a single
// comparison: the host on Host, "(none)" on NoHost, "(unknown)" otherwise.
std::wstring hostOf(const pe::ApiSetSchema& schema, const std::wstring& name, const std::wstring& importer = L"app.exe") {
  std::wstring host;
  pe::ApiSetAnswer answer = resolveContract(schema, name, importer, host);
  return answer == pe::ApiSetAnswer::Host ? host : answer == pe::ApiSetAnswer::NoHost ? L"(none)" : L"(unknown)";
}

TEST(ApiSetFile, ReadsTheSectionWhereverItLies) {
  const std::filesystem::path dir = makeTestDir();
  // Names long enough to put the section's end past the first read.
  std::vector<api_set_builder::Contract> contracts;
  // Each name is 16 + 40 + up to 4 digits + 7 characters, so 1500 of them make a section that the
  // assertion below requires to exceed 128 KiB.
  for (int i = 0; i < 1500; ++i) {
    contracts.push_back(api_set_builder::contract("api-ms-win-test-" + std::string(40, 'x') + std::to_string(i) + "-l1-1-0",
                                                  "host" + std::to_string(i) + ".dll"));
  }
  const std::vector<uint8_t> section = api_set_builder::buildSchema(6, contracts);
  ASSERT_GT(section.size(), 128u * 1024);
  const std::vector<uint8_t> file = api_set_builder::schemaFile(section);
  ASSERT_TRUE(pe_builder::writeFile(dir / "apisetschema.dll", file));
  pe::ApiSetSchema schema;
  ASSERT_TRUE(loadApiSetSchema((dir / "apisetschema.dll").wstring(), schema));
  EXPECT_EQ(schema.bytes, section);
  // The last contract built, looked up with a .dll suffix that the built name lacks.
  EXPECT_EQ(hostOf(schema, L"api-ms-win-test-" + std::wstring(40, L'x') + L"1499-l1-1-0.dll"), L"host1499.dll");

  // The file cut inside its section, a text file, a missing file, a folder.
  ASSERT_TRUE(pe_builder::writeFile(dir / "cut.dll", std::vector<uint8_t>(file.begin(), file.end() - 0x400)));
  writeTestFile(dir / "text.dll", "not an image at all");
  // The empty name leaves the test directory's own path, which is the folder case.
  for (const char* name : {"cut.dll", "text.dll", "missing.dll", ""}) {
    EXPECT_FALSE(loadApiSetSchema((dir / name).wstring(), schema)) << name;
  }
}

TEST(ApiSetFile, WideNamesReachTheSchemaAsUtf16) {
  pe::ApiSetSchema schema;
  ASSERT_TRUE(pe::readApiSetSchema(api_set_builder::buildSchema(6, {api_set_builder::contract("api-ms-win-x-l1-1-0", "h.dll")}), schema));
  EXPECT_EQ(hostOf(schema, L"api-ms-win-x-l1-1-0.dll"), L"h.dll");
  // A Basic Multilingual Plane character, then one that UTF-16 holds as a surrogate pair: neither
  // matches a contract, so both give "(unknown)".
  EXPECT_EQ(hostOf(schema, L"api-ms-win-\u00e9-l1-1-0.dll"), L"(unknown)");
  EXPECT_EQ(hostOf(schema, L"api-ms-win-\U0001F600-l1-1-0.dll"), L"(unknown)");
}

#ifndef _WIN32
// Wine's own schema: a real version 6 namespace.
TEST(ApiSetFile, WinesSchema) {
  const std::wstring path = L"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/apisetschema.dll";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no Wine schema";
  pe::ApiSetSchema schema;
  ASSERT_TRUE(loadApiSetSchema(path, schema));
  EXPECT_EQ(schema.version, 6u);
  EXPECT_EQ(schema.count, 504u);
  EXPECT_EQ(hostOf(schema, L"api-ms-win-crt-runtime-l1-1-0.dll"), L"ucrtbase.dll");
  EXPECT_EQ(hostOf(schema, L"API-MS-WIN-CRT-RUNTIME-L1-1-7.DLL"), L"ucrtbase.dll");
  EXPECT_EQ(hostOf(schema, L"api-ms-win-core-path-l1-1-0.dll"), L"kernelbase.dll");
  EXPECT_EQ(hostOf(schema, L"api-ms-win-core-synch-l1-2-0.dll"), L"kernelbase.dll");
  EXPECT_EQ(hostOf(schema, L"api-ms-win-nonesuch-l1-1-0.dll"), L"(unknown)");
}
#endif

}  // namespace
