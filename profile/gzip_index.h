// The gzip header of a profile (RFC 1952) and the index tavrenik keeps in
// it, read and written: see gzip_index.cpp for the index's grammar.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where a module's entry of "exports" begins: in the deflate data of a gzip
// profile, at a point where inflating can start afresh, and in the text.
struct ExportsEntryAt {
  uint64_t compressed = 0;  // from the start of the deflate data
  uint64_t text = 0;
};

// What a gzip profile's header holds besides the stream: where its deflate
// data begins and, when the writer left one, the index of the entries of
// "exports", so that a run reads only the tables it asks for.
struct GzipLayout {
  uint64_t dataStart = 0;
  bool written = false;  // by tavrenik: the header holds the index's subfield
  uint64_t modules = 0;  // as many as the index says
  bool countTooLarge = false;  // more than its bytes or a profile can hold
  bool indexed = false;  // the index was asked for, and read
  std::vector<ExportsEntryAt> entries;
};

// Reads a gzip header from `head`, the file's first bytes: where the deflate
// data begins and, `withIndex`, the index. False when the header does not lie
// whole in `head`; a damaged header is then inflate's to name.
bool readGzipLayout(const std::vector<uint8_t>& head, uint64_t fileSize, bool withIndex, GzipLayout& layout);

// The index from its subfield's bytes (after "TV" and the length); false when
// they are not one. Each entry lies past the one before it, inside the
// `compressedSize` bytes of deflate data.
bool parseGzipIndex(const uint8_t* at, const uint8_t* end, uint64_t compressedSize,
                    std::vector<ExportsEntryAt>& entries);

// The gzip header tavrenik writes (no time, no name: a profile's bytes depend
// on its content alone), with the index when it fits the header's extra field.
std::string gzipHeader(const std::vector<ExportsEntryAt>& entries);
// The gzip trailer: the text's CRC-32 and its size modulo 2^32.
std::string gzipTrailer(uint32_t crc, uint64_t textSize);
