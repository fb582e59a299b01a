/*
 * Tests findVersionResource on a hand-built PE32+ image and findRootValue on a bare version block.
 * The image's resource tree runs type 16, then names 7 and 1, then one language each, to two
 * identical 92-byte blocks. Each case mutates a fresh copy and expects either the RVA of the ID-1
 * data or the ReadStatus naming the part that failed. Both functions are also run on every prefix
 * of their input.
 */
#include "pe/version_resource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/pe_builder.h"

namespace {

using pe::contiguousView;
using pe::findRootValue;
using pe::findVersionResource;
using Status = pe::ReadStatus;

using pe_builder::put16;
using pe_builder::put32;

// A VS_VERSIONINFO block holding a whole fixed record with file version
// 1.2.3.4: 40 bytes of header and key, then the 52-byte record.
std::vector<uint8_t> versionBlock() { return pe_builder::versionBlock(0x00010002, 0x00030004); }

// Offsets in the synthesized image below; RVAs equal file offsets.
constexpr uint32_t kPeOffset = pe_builder::kPeOffset;
constexpr uint32_t kOptional = pe_builder::kOptionalHeaderAt;
constexpr uint32_t kResources = 0x200;
// A resource directory table is a 16-byte header followed by 8-byte entries, which fixes each
// offset below: the root plus one entry ends at 0x18, the names table plus two entries ends at
// 0x38, each language table plus one entry takes 0x18, and each data entry takes 0x10.
constexpr uint32_t kRoot = kResources;               // types: one entry, 16
constexpr uint32_t kNames = kResources + 0x18;       // names: two entries
constexpr uint32_t kLanguagesA = kResources + 0x38;  // first name's languages
constexpr uint32_t kLanguagesB = kResources + 0x50;  // second name's languages
constexpr uint32_t kDataEntryA = kResources + 0x68;
constexpr uint32_t kDataEntryB = kResources + 0x78;
// Each 92-byte block ends before the next thing: 0x300 + 92 = 0x35C and 0x380 + 92 = 0x3DC, under
// kImageSize.
constexpr uint32_t kDataA = 0x300;
constexpr uint32_t kDataB = 0x380;
constexpr uint32_t kImageSize = 0x400;
// The high bit of a target marks an offset to a subdirectory; without it the target is a data
// entry.
constexpr uint32_t kSubdirectory = 0x80000000u;

// Writes only the ID-entry count at byte 14; the named-entry count at byte 12 stays zero from the
// zeroed buffer.
void putTable(std::vector<uint8_t>& b, uint32_t at, uint16_t ids) { put16(b, at + 14, ids); }

// Entry index sits at table + 16 + 8 * index: its name or ID, then its target, as an offset from
// the resource directory start.
void putEntry(std::vector<uint8_t>& b, uint32_t table, uint32_t index, uint32_t name,
              uint32_t target) {
  put32(b, table + 16 + 8 * index, name);
  put32(b, table + 16 + 8 * index + 4, target);
}

// A PE32+ image with a resource tree: type 16 -> names 7 and 1 -> one
// language each -> version blocks at kDataA and kDataB.
std::vector<uint8_t> versionImage() {
  std::vector<uint8_t> b(kImageSize, 0);
  // DOS signature, the PE header offset at 0x3C, the PE signature and an x64 machine, then the
  // PE32+ magic with 16 data directories counted at +108.
  put16(b, 0, 0x5A4D);
  put32(b, 0x3C, kPeOffset);
  put32(b, kPeOffset, 0x00004550);
  put16(b, kPeOffset + 4, 0x8664);
  put16(b, kOptional, 0x020B);
  put32(b, kOptional + 108, 16);
  // PE32+ directories begin at +112, eight bytes each, so the resource entry, index 2, is at +128
  // with its size at +132.
  put32(b, kOptional + 112 + 16, kResources);
  put32(b, kOptional + 112 + 20, 0x200);

  putTable(b, kRoot, 1);
  // Targets are relative to the resource directory, hence the subtraction of kResources.
  putEntry(b, kRoot, 0, 16, kSubdirectory | (kNames - kResources));
  putTable(b, kNames, 2);
  // Name 7 comes before name 1, so the first case shows that ID 1 is chosen by value, not by
  // position, giving kDataB.
  putEntry(b, kNames, 0, 7, kSubdirectory | (kLanguagesA - kResources));
  putEntry(b, kNames, 1, 1, kSubdirectory | (kLanguagesB - kResources));
  putTable(b, kLanguagesA, 1);
  putEntry(b, kLanguagesA, 0, 0x409, kDataEntryA - kResources);
  putTable(b, kLanguagesB, 1);
  putEntry(b, kLanguagesB, 0, 0x409, kDataEntryB - kResources);
  // A data entry holds the data's RVA and size; as RVAs equal file offsets here, that RVA is the
  // block's file offset.
  put32(b, kDataEntryA, kDataA);
  put32(b, kDataEntryA + 4, 92);
  put32(b, kDataEntryB, kDataB);
  put32(b, kDataEntryB + 4, 92);
  std::vector<uint8_t> block = versionBlock();
  std::copy(block.begin(), block.end(), b.begin() + kDataA);
  std::copy(block.begin(), block.end(), b.begin() + kDataB);
  return b;
}

struct ImageCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> change;
  pe::ReadStatus status;  // Absent: no version resource; else the part that failed
  uint32_t rva;
};

TEST(VersionResourceTest, FindsTheVersionDataOrTellsWhatFailed) {
  const ImageCase cases[] = {
      {"the entry with ID 1 even when it is not first", [](auto&) {}, Status::Read, kDataB},
      {"no other ID when none has ID 1", [](auto& b) { put32(b, kNames + 24, 2); }, Status::Absent, 0},
      {"a named entry never counts as ID 1",
       [](auto& b) { put32(b, kNames + 24, kSubdirectory | 1); }, Status::Absent, 0},
      {"a PE32 image",
       [](auto& b) {
         // PE32 puts the directory count at +92 and the directories at +96, 16 bytes earlier than
         // PE32+, so the resource entry moves to +112.
         put16(b, kOptional, 0x010B);
         put32(b, kOptional + 92, 16);
         put32(b, kOptional + 96 + 16, kResources);
       },
       Status::Read, kDataB},
      {"no DOS signature", [](auto& b) { put16(b, 0, 0); }, Status::Headers, 0},
      {"no PE signature", [](auto& b) { put32(b, kPeOffset, 0); }, Status::Headers, 0},
      {"a PE offset past the image", [](auto& b) { put32(b, 0x3C, 0x7FFFFFF0); }, Status::Headers, 0},
      {"a negative PE offset", [](auto& b) { put32(b, 0x3C, 0xFFFFFFF0); }, Status::Headers, 0},
      {"an unknown optional-header magic", [](auto& b) { put16(b, kOptional, 0x0107); }, Status::Headers, 0},
      {"too few data directories", [](auto& b) { put32(b, kOptional + 108, 2); }, Status::Absent, 0},
      {"no resource directory", [](auto& b) { put32(b, kOptional + 112 + 16, 0); }, Status::Absent, 0},
      {"a resource directory past the image",
       [](auto& b) { put32(b, kOptional + 112 + 16, 0xFFFFFFF0); }, Status::ResourceTree, 0},
      {"no version type", [](auto& b) { put32(b, kRoot + 16, 3); }, Status::Absent, 0},
      {"a type that is data, not a directory",
       [](auto& b) { put32(b, kRoot + 20, kNames - kResources); }, Status::ResourceTree, 0},
      {"a name that is data, not a directory",
       [](auto& b) { put32(b, kNames + 28, kLanguagesB - kResources); }, Status::ResourceTree, 0},
      {"a language that is a directory",
       [](auto& b) { put32(b, kLanguagesB + 20, kSubdirectory | (kNames - kResources)); }, Status::ResourceTree,
       0},
      {"no languages", [](auto& b) { putTable(b, kLanguagesB, 0); }, Status::ResourceTree, 0},
      {"no names", [](auto& b) { putTable(b, kNames, 0); }, Status::Absent, 0},
      {"a subdirectory far past the image",
       [](auto& b) { put32(b, kRoot + 20, kSubdirectory | 0x7FFFFFFF); }, Status::ResourceTree, 0},
      {"entry counts that run past the image",
       [](auto& b) {
         // Both counts become 0xFFFF and the type-16 entry becomes 3, so a search for 16 runs into
         // entries far beyond the 0x400-byte image and must stop with ResourceTree.
         put16(b, kRoot + 12, 0xFFFF);
         putTable(b, kRoot, 0xFFFF);
         put32(b, kRoot + 16, 3);
       },
       Status::ResourceTree, 0},
      {"empty data", [](auto& b) { put32(b, kDataEntryB + 4, 0); }, Status::VersionResource, 0},
      {"a data entry past the image", [](auto& b) { put32(b, kLanguagesB + 20, 0x7FFFFFF0); },
       Status::VersionResource, 0},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = versionImage();
    c.change(image);
    uint32_t rva = 0;
    uint32_t size = 0;
    const Status status = findVersionResource(pe::readImage(contiguousView(image.data(), kImageSize)), rva, size);
    EXPECT_EQ(status, c.status) << pe::readStatusName(status);
    if (c.status == Status::Read) {
      EXPECT_EQ(rva, c.rva);
      EXPECT_EQ(size, 92u);
    }
  }
}

TEST(VersionResourceTest, ImageCutShortAnywhereIsReadOnlyInsideItsBytes) {
  // Each prefix lives in a buffer of exactly its size, so any read past it
  // is caught by the sanitizers.
  std::vector<uint8_t> full = versionImage();
  for (uint32_t length = 0; length < kImageSize; ++length) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + length);
    uint32_t rva = 0;
    uint32_t size = 0;
    // kDataEntryB + 8 is 0x280, so a 0x280-byte prefix already succeeds even though the block at
    // 0x380 lies outside it.
    bool found = findVersionResource(pe::readImage(contiguousView(cut.data(), length)), rva, size) == Status::Read;
    // The data entry is the last structure read; the data itself is not.
    EXPECT_EQ(found, length >= kDataEntryB + 8) << length;
  }
}

struct BlockCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> change;
  bool found;
  uint32_t offset, length;
};

// The root value is where Windows' VerQueryValue puts it: after the key,
// whatever the block's length, key or record say; only the block's own
// bytes bound it.
TEST(VersionResourceTest, TakesTheRootValueAsItStands) {
  // The block holds its length at 0, its value length at 2 and its type at 4, with the UTF-16 key
  // from 6 and padding to 40. When the key runs on, it ends at its first zero unit, and the value
  // starts at the next 4-byte boundary, 48, with length clipped to 92 - 48 = 44.
  const BlockCase cases[] = {
      {"a whole record", [](auto&) {}, true, 40, 52},
      {"a shorter value", [](auto& b) { put16(b, 2, 16); }, true, 40, 16},
      {"a block length short of the record", [](auto& b) { put16(b, 0, 56); }, true, 40, 52},
      {"a block length of zero", [](auto& b) { put16(b, 0, 0); }, true, 40, 52},
      {"no value", [](auto& b) { put16(b, 2, 0); }, true, 40, 0},
      {"a value length past the block, cut to it", [](auto& b) { put16(b, 2, 0xFFFF); }, true, 40,
       52},
      {"another key of the same length", [](auto& b) { put16(b, 6, 'X'); }, true, 40, 52},
      {"a key running on into the record to its first zero",
       [](auto& b) { put16(b, 36, 'X'), put16(b, 38, 'Y'); }, true, 48, 44},
      {"a wrong record signature", [](auto& b) { put32(b, 40, 0x12345678); }, true, 40, 52},
      {"a 16-bit block: the ANSI key from byte 4",
       [](auto& b) {
         // Bytes 4 to 8 become the key and byte 9 its terminator, which ends at 10 and rounds up
         // to 12; the rest of the old key is zeroed.
         for (uint32_t i = 4; i < 40; ++i) b[i] = i < 9 ? 'K' : 0;
       },
       true, 12, 52},
      {"a key with no terminator", [](auto& b) { std::fill(b.begin() + 6, b.end(), 'X'); }, false, 0,
       0},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> block = versionBlock();
    c.change(block);
    uint32_t offset = 0;
    uint32_t length = 0;
    EXPECT_EQ(findRootValue(block.data(), static_cast<uint32_t>(block.size()), offset, length), c.found);
    if (c.found) {
      EXPECT_EQ(offset, c.offset);
      EXPECT_EQ(length, c.length);
    }
  }
}

// Cut short anywhere, the block is read only inside its bytes, and the value
// never runs past them.
TEST(VersionResourceTest, BlockCutShortKeepsTheValueInside) {
  std::vector<uint8_t> full = versionBlock();
  // Found from length 40 on, and the value is then whatever lies past 40: a 60-byte prefix gives
  // 20.
  for (uint32_t length = 0; length < full.size(); ++length) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + length);
    uint32_t offset = 0;
    uint32_t valueLength = 0;
    const bool found = findRootValue(cut.data(), length, offset, valueLength);
    EXPECT_EQ(found, length >= 40) << length;  // the key's terminator ends at 38
    if (found) {
      EXPECT_EQ(offset, 40u);
      EXPECT_EQ(valueLength, length - 40) << length;
    }
  }
}

}  // namespace
