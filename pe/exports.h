// The export directory: the address table indexed by ordinal - base, and the
// sorted name table with its ordinal table. An address inside the directory
// itself is a forwarder: the text "MODULE.Function" or "MODULE.#ordinal".
// A table is kept for a whole run once read, so it keeps what the checks ask
// (what lies at each entry, the names, the forwarders' texts), not the
// addresses themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pe/headers.h"
#include "pe/image_view.h"
#include "pe/import_functions.h"
#include "pe/read_status.h"
#include "pe/records.h"

namespace pe {

// One entry of the name table; its text lies in ExportTable::nameText.
struct ExportedName {
  uint32_t offset = 0;  // into ExportTable::nameText, where the name ends with a zero byte
  uint16_t index = 0;   // into ExportTable::slots, as the ordinal table gives it
};

// A forwarder; its text lies in ExportTable::forwarderText.
struct Forwarder {
  uint32_t index = 0;  // into ExportTable::slots
  uint32_t textAt = 0;
  uint32_t textSize = 0;
};

// What an entry of the address table holds.
enum class ExportSlot : uint8_t {
  Empty,      // address 0: no function at that ordinal
  Function,   // an address outside the export directory
  Forwarder,  // an address inside it: one of ExportTable::forwarders
};

struct ExportTable {
  uint32_t ordinalBase = 0;
  std::vector<ExportSlot> slots;    // by index into the address table (ordinal - base)
  std::vector<ExportedName> names;  // as stored: sorted, when the linker did its work
  std::string nameText;             // the text the names lie in, each ended by a zero byte
  std::vector<Forwarder> forwarders;  // by index: each address inside the directory
  std::string forwarderText;          // the forwarders' texts, one after another
};

// The text of `name`, an entry of `table`.
inline std::string_view exportedName(const ExportTable& table, const ExportedName& name) {
  return std::string_view(table.nameText.c_str() + name.offset);
}

// The text of `forwarder`, an entry of `table`.
inline std::string_view forwarderText(const ExportTable& table, const Forwarder& forwarder) {
  return std::string_view(table.forwarderText).substr(forwarder.textAt, forwarder.textSize);
}

// Adds the forwarder of slot `index` after the others (their indexes ascend;
// marking the slot is the caller's); false when the texts would pass 4 GiB.
bool addForwarder(ExportTable& table, uint32_t index, std::string_view text);

// Reads the export directory of `image` into `table`. Anything but Read
// leaves `table` empty: Absent when the image records no export directory,
// else the part that could not be read (Headers; ExportDirectory, or the
// address, name or ordinal table that leaves the image; ExportNames for a
// name or forwarder text).
ReadStatus readExportTable(const Image& image, ExportTable& table);

// The address table itself, as readExportTable reads it (for listings).
ReadStatus readExportAddresses(const Image& image, std::vector<uint32_t>& addresses);

// The address-table index of exported `name` (which, read as a string,
// holds no zero byte): the name table entry `hint` first, then a binary
// search. False when it is not exported by name.
bool findExportedName(const ExportTable& table, std::string_view name, uint16_t hint, uint32_t& index);

// The address-table index of `ordinal`, when a function is there.
bool findExportedOrdinal(const ExportTable& table, uint32_t ordinal, uint32_t& index);

// The forwarder text of entry `index`, or none when it is not forwarded.
std::optional<std::string_view> forwarderOf(const ExportTable& table, uint32_t index);

// The address-table index of `function` (`name` is its name when it is
// imported by name), when a function is there: an empty slot exports
// nothing. (Inline, as the check asks it of every imported function.)
inline bool findExportedFunction(const ExportTable& table, const ImportedFunction& function, std::string_view name,
                                 uint32_t& index) {
  const bool found = function.byOrdinal ? findExportedOrdinal(table, function.ordinal, index)
                                        : findExportedName(table, name, function.hint, index);
  return found && index < table.slots.size() && table.slots[index] != ExportSlot::Empty;
}

// Whether slot `index` holds a forwarder (forwarderOf gives its text).
inline bool isForwarded(const ExportTable& table, uint32_t index) {
  return index < table.slots.size() && table.slots[index] == ExportSlot::Forwarder;
}

// Where a forwarder sends its function.
struct ForwardTarget {
  std::string module;  // ".dll" added when it has no extension
  ImportedFunction function;
  std::string_view name;  // by name: in the forwarder's text
};

// Parses forwarder `text`, "OTHER.Function" or "OTHER.#ordinal" (the ordinal
// decimal, at most 65535); the module name may itself hold dots, so the
// function begins after the last one. False for any other text. `target`
// refers to `text`.
bool parseForwarder(std::string_view text, ForwardTarget& target);

}  // namespace pe
