/*
 * Builds inputs for the profile tests. zlib compresses text, either as raw deflate or as a gzip
 * member. A one-contract API-set schema is built and then read into a profile. The pieces the
 * profile writer emits are gathered into a single string. Each zlib or reader failure is an
 * EXPECT, so the test is marked failed but keeps running with whatever output exists.
 */
#include "tests/profile/documents.h"

#include <gtest/gtest.h>

#include "pe/api_set_schema.h"
#include "profile/writer.h"
#include "tests/support/api_set_builder.h"

namespace profile_documents {

std::string deflated(const std::string& text, int level, int windowBits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The buffer is sized by deflateBound plus 64 spare bytes so that a single Z_FINISH call can
  // finish the stream; afterwards the string is cut to what was actually written, which is its
  // size minus avail_out.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// Adding 16 to MAX_WBITS makes zlib wrap the stream in a gzip header and trailer.
std::string gzipped(const std::string& text) { return deflated(text, 6, 16 + MAX_WBITS); }

void addSampleSchema(SystemProfile& profile) {
  pe::ApiSetSchema schema;
  EXPECT_TRUE(pe::readApiSetSchema(
      api_set_builder::buildSchema(6, {api_set_builder::contract("api-ms-win-core-synch-l1-2-0", "kernelbase.dll")}),
      schema));
  profile.apiSetSchema = schema;
}

std::string written(const SystemProfile& profile, bool gzip) {
  std::string text;
  // Pieces are appended in the order they arrive, and returning true lets the writer keep going.
  EXPECT_TRUE(writeProfile(profile, gzip, [&](std::string_view piece) {
    text += piece;
    return true;
  }));
  return text;
}

}  // namespace profile_documents
