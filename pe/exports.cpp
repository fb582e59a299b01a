#include "pe/exports.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "pe/headers.h"
#include "pe/records.h"

namespace pe {
namespace {

// A count larger than the image could hold is refused before anything is
// reserved for it: the last entry must lie in the image. (Its bytes are
// read with the rest of the table.)
bool tableFits(const ImageView& view, uint64_t rva, uint32_t count, uint32_t entrySize) {
  if (count == 0) return true;
  // Zero fill past a section's file bytes reads fine, but no real table lies
  // there: the entries must fit in the bytes the file brings.
  if (uint64_t{count} * entrySize > presentByteCount(view)) return false;
  return imageHolds(view, rva + uint64_t{entrySize} * (count - 1), entrySize);
}

// Reads `count` entries of a table whose size was checked with tableFits,
// into room that is not cleared first: every entry is read over.
template <class Entry>
bool readTable(const ImageView& view, uint64_t rva, uint32_t count, std::unique_ptr<Entry[]>& entries) {
  entries = std::make_unique_for_overwrite<Entry[]>(count);
  return readImageBytes(view, rva, entries.get(), size_t{count} * sizeof(Entry));
}

// The length of the zero-terminated text at `rva`, read through the file's
// bytes that lie together from there on, however the view holds them (one
// region, or blocks of it), up to `most`; false when it runs out of them
// first, or past `most`.
bool presentTextLength(const ImageView& view, uint64_t rva, uint64_t most, size_t& length) {
  length = 0;
  for (;;) {
    const ImageSpan piece = presentSpanAt(view, rva);
    const uint8_t* const at = spanBytes(piece, rva, 1);
    if (at == nullptr) return false;
    const size_t count = piece.size - static_cast<size_t>(rva - piece.rva);
    const auto* const zero = static_cast<const uint8_t*>(std::memchr(at, 0, count));
    length += zero != nullptr ? static_cast<size_t>(zero - at) : count;
    if (length > most) return false;
    if (zero != nullptr) return true;
    rva += count;
  }
}

// Linkers place the names one after another, in their order: then the
// bytes from the first name to the end of the last are copied at once, and
// each name is read where it lies in them. True when that served: the
// names' RVAs ascend (so no text is counted twice, and the names take no
// more of the budget than the span), and the span is within the budget;
// else nothing is kept and the names are copied one by one.
bool copyNameSpan(const ImageView& view, std::span<const Le32> nameRvas, std::span<const Le16> indexes,
                  uint64_t& nameBytesLeft, ExportTable& table) {
  for (size_t i = 1; i < nameRvas.size(); ++i) {
    if (uint32_t{nameRvas[i]} <= uint32_t{nameRvas[i - 1]}) return false;
  }
  const uint32_t lowest = nameRvas.front();
  const uint32_t highest = nameRvas.back();
  // The last name is measured across blocks, so that a view read in blocks
  // takes the span where one held whole does.
  size_t last = 0;
  if (!presentTextLength(view, highest, nameBytesLeft, last)) return false;
  const uint64_t span = uint64_t{highest} - lowest + last + 1;
  if (span > nameBytesLeft) return false;
  // A span that is not all in the file's bytes is left to the copy one by one.
  std::string text(static_cast<size_t>(span), '\0');
  if (!readPresentBytes(view, lowest, reinterpret_cast<uint8_t*>(text.data()), text.size())) return false;
  // Each name ends at a zero byte no later than the last one's.
  for (size_t i = 0; i < nameRvas.size(); ++i) table.names[i] = {nameRvas[i] - lowest, indexes[i]};
  nameBytesLeft -= span;
  table.nameText = std::move(text);
  return true;
}

// The names copied one after another into the table's text.
ReadStatus copyNamesOneByOne(const ImageView& view, std::span<const Le32> nameRvas, std::span<const Le16> indexes,
                             uint64_t& nameBytesLeft, ExportTable& table) {
  // The text is kept for the whole run: it takes one allocation, of the span
  // of the names' RVAs, rather than growing and being copied.
  uint32_t lowest = UINT32_MAX;
  uint32_t highest = 0;
  for (const Le32& nameRva : nameRvas) {
    lowest = std::min<uint32_t>(lowest, nameRva);
    highest = std::max<uint32_t>(highest, nameRva);
  }
  table.nameText.clear();
  table.nameText.reserve(static_cast<size_t>(std::min<uint64_t>(uint64_t{highest} - lowest + 256, nameBytesLeft)));
  std::string spanning;  // a name that does not lie within one region
  ImageCursor nameCursor{&view, {}};
  for (size_t i = 0; i < nameRvas.size(); ++i) {
    std::string_view name;
    if (!cursorString(nameCursor, nameRvas[i], name)) {
      if (!readImageString(view, nameRvas[i], spanning)) return ReadStatus::ExportNames;
      name = spanning;
    }
    if (name.size() + 1 > nameBytesLeft) return ReadStatus::ExportNames;
    nameBytesLeft -= name.size() + 1;
    // The budget keeps the text within 2^32 bytes; a name read as a string
    // holds no zero byte.
    table.names[i] = {static_cast<uint32_t>(table.nameText.size()), indexes[i]};
    table.nameText.append(name);
    table.nameText.push_back('\0');
  }
  // Names that do not lie together may leave much of it unused.
  if (table.nameText.capacity() - table.nameText.size() > table.nameText.size() / 4) table.nameText.shrink_to_fit();
  return ReadStatus::Read;
}

// The fields of the export directory that place its tables.
struct DirectoryFields {
  uint32_t ordinalBase = 0;
  uint32_t functionCount = 0;
  uint32_t nameCount = 0;
  uint32_t addressTableRva = 0;
  uint32_t nameTableRva = 0;
  uint32_t ordinalTableRva = 0;
};

// The directory at `directory` and the sizes of its three tables, checked:
// Read, or the first of them that leaves the image.
ReadStatus readDirectory(const ImageView& view, const DataDirectory& directory, DirectoryFields& fields) {
  ExportDirectoryRecord record;
  if (!readImageRecord(view, directory.rva, record)) return ReadStatus::ExportDirectory;
  fields = {record.ordinalBase,  record.functionCount, record.nameCount,
            record.addressTableRva, record.nameTableRva, record.ordinalTableRva};
  if (!tableFits(view, fields.addressTableRva, fields.functionCount, sizeof(Le32)))
    return ReadStatus::ExportAddressTable;
  if (!tableFits(view, fields.nameTableRva, fields.nameCount, sizeof(Le32))) return ReadStatus::ExportNameTable;
  if (!tableFits(view, fields.ordinalTableRva, fields.nameCount, sizeof(Le16))) return ReadStatus::ExportOrdinalTable;
  return ReadStatus::Read;
}

// The address table of a checked directory, read whole into `addresses` and
// taken as little-endian there.
bool readAddresses(const ImageView& view, const DirectoryFields& fields, std::vector<uint32_t>& addresses) {
  addresses.resize(fields.functionCount);
  if (!readImageBytes(view, fields.addressTableRva, addresses.data(), addresses.size() * sizeof(uint32_t)))
    return false;
  for (uint32_t& address : addresses) address = loadU32(reinterpret_cast<const uint8_t*>(&address));
  return true;
}

// The directory an image records, when its headers were read.
ReadStatus findDirectory(const Image& image, DataDirectory& directory) {
  if (!image.hasOptionalHeader()) return ReadStatus::Headers;
  if (!findDataDirectory(*image.view, image.headers, kExportDirectory, directory)) return ReadStatus::Absent;
  return ReadStatus::Read;
}

ReadStatus readTables(const ImageView& view, const DataDirectory& directory, ExportTable& table) {
  // The tables are read whole, then decoded: their sizes were checked against
  // the file's bytes first.
  DirectoryFields fields;
  std::vector<uint32_t> addresses;
  if (const ReadStatus status = readDirectory(view, directory, fields); status != ReadStatus::Read) return status;
  if (!readAddresses(view, fields, addresses)) return ReadStatus::ExportAddressTable;
  table.ordinalBase = fields.ordinalBase;
  const uint64_t directoryEnd = uint64_t{directory.rva} + directory.size;
  uint64_t nameBytesLeft = nameByteBudget(view);
  auto takeName = [&nameBytesLeft](size_t count) {
    if (count > nameBytesLeft) return false;
    nameBytesLeft -= count;
    return true;
  };
  ImageCursor forwarderCursor{&view, {}};
  std::string spanning;  // a text that does not lie within one region
  table.slots.assign(fields.functionCount, ExportSlot::Empty);
  for (uint32_t i = 0; i < fields.functionCount; ++i) {
    const uint32_t address = addresses[i];
    const bool inside = address >= directory.rva && address < directoryEnd;
    table.slots[i] = address == 0 ? ExportSlot::Empty : inside ? ExportSlot::Forwarder : ExportSlot::Function;
    if (inside) {
      // (Read at address 0 too, when the directory begins there, though
      // no function is there.)
      std::string_view text;
      if (!cursorString(forwarderCursor, address, text)) {
        if (!readImageString(view, address, spanning)) return ReadStatus::ExportNames;
        text = spanning;
      }
      if (!takeName(text.size()) || !addForwarder(table, i, text)) return ReadStatus::ExportNames;
    }
  }
  std::unique_ptr<Le16[]> indexTable;
  std::unique_ptr<Le32[]> nameTable;
  if (!readTable(view, fields.ordinalTableRva, fields.nameCount, indexTable)) return ReadStatus::ExportOrdinalTable;
  if (!readTable(view, fields.nameTableRva, fields.nameCount, nameTable)) return ReadStatus::ExportNameTable;
  const std::span<const Le16> indexes(indexTable.get(), fields.nameCount);
  const std::span<const Le32> nameRvas(nameTable.get(), fields.nameCount);
  table.names.resize(fields.nameCount);
  if (fields.nameCount > 0 && !copyNameSpan(view, nameRvas, indexes, nameBytesLeft, table)) {
    const ReadStatus status = copyNamesOneByOne(view, nameRvas, indexes, nameBytesLeft, table);
    if (status != ReadStatus::Read) return status;
  }
  // Tables are kept for a whole run, one per module: no room to spare.
  table.forwarders.shrink_to_fit();
  table.forwarderText.shrink_to_fit();
  return ReadStatus::Read;
}

}  // namespace

ReadStatus readExportTable(const Image& image, ExportTable& table) {
  table = ExportTable{};
  DataDirectory directory;
  ReadStatus status = findDirectory(image, directory);
  if (status == ReadStatus::Read) status = readTables(*image.view, directory, table);
  if (status != ReadStatus::Read) table = ExportTable{};
  return status;
}

ReadStatus readExportAddresses(const Image& image, std::vector<uint32_t>& addresses) {
  addresses.clear();
  DataDirectory directory;
  ReadStatus status = findDirectory(image, directory);
  DirectoryFields fields;
  if (status == ReadStatus::Read) status = readDirectory(*image.view, directory, fields);
  if (status == ReadStatus::Read && !readAddresses(*image.view, fields, addresses))
    status = ReadStatus::ExportAddressTable;
  if (status != ReadStatus::Read) addresses.clear();
  return status;
}

namespace {

// Whether `entry` is `name`, which holds no zero byte: its bytes, then the
// zero that ends it, compared where they lie without measuring it first,
// eight at a time (names are short: a call to compare them cost more).
bool storedNameIs(const ExportTable& table, const ExportedName& entry, std::string_view name) {
  if (name.size() >= table.nameText.size() - entry.offset) return false;
  const char* const stored = table.nameText.data() + entry.offset;
  if (stored[name.size()] != '\0') return false;
  size_t at = 0;
  for (; name.size() - at >= 8; at += 8) {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, stored + at, 8);
    std::memcpy(&b, name.data() + at, 8);
    if (a != b) return false;
  }
  for (; at < name.size(); ++at) {
    if (stored[at] != name[at]) return false;
  }
  return true;
}

}  // namespace

bool findExportedName(const ExportTable& table, std::string_view name, uint16_t hint, uint32_t& index) {
  const std::vector<ExportedName>& names = table.names;
  if (hint < names.size() && storedNameIs(table, names[hint], name)) {
    index = names[hint].index;
    return true;
  }
  auto found = std::lower_bound(names.begin(), names.end(), name,
                                [&table](const ExportedName& entry, std::string_view key) {
                                  return exportedName(table, entry) < key;
                                });
  if (found == names.end() || exportedName(table, *found) != name) return false;
  index = found->index;
  return true;
}

bool findExportedOrdinal(const ExportTable& table, uint32_t ordinal, uint32_t& index) {
  if (ordinal < table.ordinalBase) return false;
  const uint64_t at = uint64_t{ordinal} - table.ordinalBase;
  if (at >= table.slots.size() || table.slots[at] == ExportSlot::Empty) return false;
  index = static_cast<uint32_t>(at);
  return true;
}

bool addForwarder(ExportTable& table, uint32_t index, std::string_view text) {
  if (text.size() > UINT32_MAX - table.forwarderText.size()) return false;
  table.forwarders.push_back(
      {index, static_cast<uint32_t>(table.forwarderText.size()), static_cast<uint32_t>(text.size())});
  table.forwarderText.append(text);
  return true;
}

std::optional<std::string_view> forwarderOf(const ExportTable& table, uint32_t index) {
  // Most functions lie outside the export directory: no forwarder to look for.
  if (index >= table.slots.size() || table.slots[index] != ExportSlot::Forwarder) return std::nullopt;
  auto found = std::lower_bound(table.forwarders.begin(), table.forwarders.end(), index,
                                [](const Forwarder& entry, uint32_t key) { return entry.index < key; });
  if (found == table.forwarders.end() || found->index != index) return std::nullopt;
  return forwarderText(table, *found);
}

bool parseForwarder(std::string_view text, ForwardTarget& target) {
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return false;
  target.module = text.substr(0, dot);
  if (target.module.find('.') == std::string::npos) target.module += ".dll";
  const std::string_view function = text.substr(dot + 1);
  if (function[0] != '#') {
    target.name = function;
    return true;
  }
  if (function.size() < 2 || function.size() > 6) return false;
  uint32_t ordinal = 0;
  for (size_t i = 1; i < function.size(); ++i) {
    if (function[i] < '0' || function[i] > '9') return false;
    ordinal = ordinal * 10 + static_cast<uint32_t>(function[i] - '0');
  }
  if (ordinal > 0xFFFF) return false;
  target.function.byOrdinal = true;
  target.function.ordinal = static_cast<uint16_t>(ordinal);
  return true;
}

}  // namespace pe
