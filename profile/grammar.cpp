/*
 * Reads a profile's JSON document from a JsonScanner straight into a SystemProfile, one method per
 * rule of the grammar, each returning false once a problem is latched in the scanner. read() walks
 * the head and the sorted modules, then the API-set schema and export tables only as far as the
 * asked ProfileParts need, and leaves the rest unread. readEntry() reads a single export table
 * from wherever the text stands, for when an index places the tables. Every text, list and table
 * charges the shared ReadBudget through hold() and the slot count, against limits that hold across
 * every reading of one file.
 */
#include "profile/grammar.h"

#include <algorithm>
#include <utility>

#include "platform/file_system.h"
#include "profile/base64.h"
#include "profile/names.h"
#include "profile/shared_text.h"
#include "locate/paths.h"
#include "platform/text.h"

namespace {

// Address-table slots a profile may have the reader make: a fixed multiple
// of the text read, besides one whole table.
constexpr uint64_t kSlotsPerByte = 4;
// A UTF-16 unit takes at most three bytes of UTF-8.
constexpr size_t kUtf8PerUnit = 3;
// The problem named when hold() or a text's byte limit from left() is passed; through bad() it
// also names the module whose table was being read.
constexpr const char* kTooMuchToHold = "more to hold in memory than the profile's size allows";

using profile_text::shownName;

}  // namespace

bool DocumentReader::read(std::string& problem) {
  // A word that begins as a literal and is none stops the scan with the
  // problem latched; the grammar may have read on, so the latch decides.
  const bool ok = readAll() && scan_.text.problem().empty() && scan_.problem.empty();
  // problem() is asked only after drain(), and it prefers the text's own problem, such as a
  // damaged stream, over the scanner's.
  if (!ok) {
    scan_.text.drain();
    problem = this->problem();
  }
  return ok;
}

bool DocumentReader::readEntry(std::string_view name, std::shared_ptr<const pe::ExportTable>& table,
                               std::string& problem) {
  // Unlike read(), this leaves the text undrained on failure, and a null entry succeeds with
  // `table` untouched.
  if (readTable(name, table) && scan_.text.problem().empty() && scan_.problem.empty()) return true;
  problem = this->problem();
  return false;
}

const std::string& DocumentReader::problem() const {
  return !scan_.text.problem().empty() ? scan_.text.problem() : scan_.problem;
}

bool DocumentReader::hold(uint64_t bytes) {
  // The count grows even when it fails and is never taken back, since held is shared by every
  // reading of one file. Example: limit 1000, held 990, hold(20) leaves 1010 and fails with
  // kTooMuchToHold.
  budget_.held += bytes;
  return budget_.held <= budget_.heldLimit || bad(kTooMuchToHold);
}

bool DocumentReader::readAll() {
  if (!readHead() || !readModules()) return false;
  if (parts_.exports && index_ != nullptr) {
    // The tables are read when asked for: what follows them goes unread.
    if (index_->size() != profile_.modules.size())
      return fail("not a tavrenik profile: its index does not match \"modules\"");
    if (!parts_.apiSetSchema) return true;
    return scan_.take(',') && scan_.takeKey("apiSetSchema") && readSchema();
  }
  // With neither part asked, reading stops after "modules". The schema is read whenever exports
  // are asked, because it lies before them, but readSchema keeps it only when it was asked for.
  if (!parts_.apiSetSchema && !parts_.exports) return true;
  if (!scan_.take(',') || !scan_.takeKey("apiSetSchema") || !readSchema()) return false;
  if (!parts_.exports) return true;
  if (!scan_.take(',') || !scan_.takeKey("exports") || !readExports()) return false;
  if (!scan_.take('}')) return false;
  // Only a whole read checks that nothing but space follows the closing brace.
  if (!scan_.atEnd()) return fail("not a tavrenik profile: text after its end");
  return true;
}

// The head, from the document's start to the key "modules" and its colon:
// each text and list within the bounds of what a real Windows has, so that
// nothing of it is held but what it keeps.
bool DocumentReader::readHead() {
  std::string key;
  if (!scan_.takeIf('{') || !scan_.peekIs('"')) return fail("not a tavrenik profile");
  if (!scan_.readText(key, false)) return false;
  if (key != "schema") return fail("not a tavrenik profile");
  if (!scan_.take(':')) return false;
  uint64_t schema = 0;
  // A value that does not begin with a digit is named here as a missing schema number rather than
  // as invalid JSON.
  if (static_cast<unsigned>(scan_.peek() - '0') >= 10) return fail("not a tavrenik profile: no schema number");
  if (!scan_.readUnsigned(0xFFFFFFFF, schema)) return false;
  // A higher schema names both numbers; any lower one is treated as no profile at all.
  if (schema > kProfileSchema) {
    return fail("a profile of schema " + std::to_string(schema) + "; this tavrenik reads schema " +
                std::to_string(kProfileSchema));
  }
  if (schema != kProfileSchema) return fail("not a tavrenik profile: no schema number");
  std::string folder, separator;
  if (!headKey("tool") || !headText("tool", kMaxProfileHeadText, profile_.tool) || !headKey("captured") ||
      !headText("captured", kMaxProfileHeadText, profile_.captured) || !headKey("folder") ||
      !headText("folder", kMaxProfileFolder, folder) || !headKey("separator") ||
      !headText("separator", 1, separator))
    return false;
  profile_.folder = platform::utf8ToWide(folder);
  // Beyond headText's bound on UTF-16 units, the folder must also not be empty.
  if (profile_.folder.empty() || platform::utf16Length(profile_.folder) > kMaxProfileFolder)
    return fail("a captured folder that is empty or too long");
  // headText allowed the separator one UTF-16 unit; only a slash or backslash passes, kept as a
  // wide character.
  if (separator != "/" && separator != "\\") return wrongKind();
  profile_.separator = separator == "/" ? L'/' : L'\\';
  if (!headKey("windows")) return false;
  // null leaves profile_.windows as it was.
  if (!scan_.takeWord("null")) {
    std::string windows;
    if (!headText("windows", kMaxProfileWindowsText, windows)) return false;
    profile_.windows = platform::utf8ToWide(windows);
  }
  return headKey("knownDlls") && readKnownDlls() && headKey("modules");
}

bool DocumentReader::readKnownDlls() {
  if (scan_.takeWord("null")) return true;
  // takeWord returns false both for a value that is not null and for one that begins like null but
  // is not; only the latched problem tells them apart.
  if (!scan_.problem.empty()) return false;
  if (!scan_.takeIf('[')) return wrongKind();
  std::vector<std::wstring>& names = profile_.knownDlls.emplace();
  // [] gives an empty list, unlike null, which returns before emplace and leaves knownDlls as it
  // was.
  if (scan_.takeIf(']')) return true;
  std::string name;
  do {
    if (!scan_.peekIs('"')) return fail("not a tavrenik profile: a KnownDLLs entry is not text");
    // The count is checked before each further name, so exactly kMaxKnownDlls names pass and one
    // more fails.
    if (names.size() == kMaxKnownDlls)
      return fail("a KnownDLLs list of more than " + std::to_string(kMaxKnownDlls) + " names");
    if (!headText("knownDlls", kMaxKnownDllLength, name)) return false;
    if (name.empty()) return fail("an empty KnownDLLs entry");
    names.push_back(platform::utf8ToWide(name));
  } while (scan_.takeIf(','));
  return scan_.take(']');
}

// The comma and key `key` of the head; a document that ends before it lacks
// parts.
bool DocumentReader::headKey(const char* key) {
  // A closing brace where a comma is due means the document ended early, and it is named as
  // missing parts rather than invalid JSON.
  if (scan_.peekIs('}')) return fail("not a tavrenik profile: parts of it are missing");
  return scan_.take(',') && scan_.takeKey(key);
}

// A text of the head of at most `maxUnits` UTF-16 units.
bool DocumentReader::headText(const char* key, size_t maxUnits, std::string& text) {
  // An earlier takeWord may have latched a problem without taking anything, so reading stops here.
  if (!scan_.problem.empty()) return false;
  if (!scan_.peekIs('"')) return wrongKind();
  const std::string tooLong =
      std::string("a \"") + key + "\" text longer than " + std::to_string(maxUnits) + " UTF-16 units";
  // The byte bound is three bytes per unit, which no text within maxUnits UTF-16 units can pass,
  // so over-long texts are cut off early and the exact unit count is checked after. Example:
  // maxUnits 1 allows 3 bytes, and "é" (2 bytes, 1 unit) passes both checks.
  if (!scan_.readText(text, false, maxUnits * kUtf8PerUnit, tooLong.c_str())) return false;
  return platform::utf16Length(platform::utf8ToWide(text)) <= maxUnits || fail(tooLong);
}

bool DocumentReader::wrongKind() { return fail("not a tavrenik profile: a field of the wrong kind"); }

bool DocumentReader::readModules() {
  if (!scan_.take('[')) return false;
  if (scan_.takeIf(']')) return true;
  std::vector<ProfileModule>& modules = profile_.modules;
  std::string_view previous;
  std::string name, version;
  uint16_t machine = 0;
  for (;;) {
    if (!readModule(name, machine, version)) return false;
    // A non-null result from profileNameProblem is the message for this name.
    if (const char* problem = profileNameProblem(name)) return fail(std::string(problem) + ": " + shownName(name));
    // In order, so that a name is found by halves, and names equal but for
    // A-Z case lie side by side in byte order.
    const int order = modules.empty() ? 1 : profile_text::compareFoldedNames(name, previous);
    // The first module skips the comparison. Names equal but for case must follow byte order:
    // "KERNEL32.dll" may precede "kernel32.dll" ('K' is 0x4B, 'k' is 0x6B) but not follow it, and
    // an exact repeat is a duplicate.
    if (order == 0 && name == previous) return fail("two modules of one name: " + shownName(name));
    if (order < 0 || (order == 0 && name < previous)) return fail("modules out of order: " + shownName(name));
    if (modules.size() == kMaxProfileModules)
      return fail("more than " + std::to_string(kMaxProfileModules) + " modules");
    // fail() keeps only the first problem, so a failing hold reports kTooMuchToHold; "too many
    // modules" is reported only when addProfileModule itself fails.
    if (!hold(sizeof(ProfileModule) + name.size() + version.size()) ||
        !addProfileModule(profile_, name, machine, version))
      return fail("too many modules");
    // The next readModule overwrites `name`, so the previous name is viewed in the stored text
    // instead; it is taken after the add, and is compared before the next add.
    previous = std::string_view(profile_.text).substr(modules.back().nameAt, name.size());
    if (!scan_.takeIf(',')) return scan_.take(']');
  }
}

// An entry of "modules": its name, machine and version.
bool DocumentReader::readModule(std::string& name, uint16_t& machine, std::string& version) {
  uint64_t number = 0;
  version.clear();
  if (!scan_.take('[') ||
      !scan_.readText(name, false, kMaxProfileNameLength * kUtf8PerUnit, "a module name that is empty or too long") ||
      !scan_.take(',') || !scan_.readUnsigned(0xFFFF, number) || !scan_.take(','))
    return false;
  // readUnsigned bounded the number by 0xFFFF, so the cast keeps the whole value.
  machine = static_cast<uint16_t>(number);
  if (!scan_.takeWord("null")) {
    if (!scan_.readText(version, false, kMaxProfileVersionLength, "a module version that is not digits and dots"))
      return false;
    const auto digitOrDot = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
    // An empty version passes, since all_of holds on no characters; null also leaves `version`
    // empty, through the clear above.
    if (version.size() > kMaxProfileVersionLength || !std::all_of(version.begin(), version.end(), digitOrDot))
      return fail("a module version that is not digits and dots: " + shownName(name));
  }
  return scan_.take(']');
}

bool DocumentReader::readSchema() {
  if (scan_.takeWord("null")) return true;
  uint64_t version = 0;
  std::string text;
  std::vector<uint8_t> section;
  // The base64 text may use whatever memory is left, and hold then charges its decoded size, three
  // bytes per four characters: 4000 characters charge 3000.
  if (!scan_.take('{') || !scan_.takeKey("version") || !scan_.readUnsigned(0xFFFFFFFF, version) ||
      !scan_.take(',') || !scan_.takeKey("section") || !scan_.readText(text, false, left(), kTooMuchToHold) ||
      !hold(text.size() / 4 * 3) || !scan_.take('}'))
    return false;
  pe::ApiSetSchema schema;
  // The version written beside the section must equal the one the decoded schema carries.
  if (!fromBase64(text, section) || !pe::readApiSetSchema(std::move(section), schema) || schema.version != version)
    return fail("an API-set schema that cannot be read");
  // When only exports were asked, the schema is read just to get past it and is then dropped.
  if (parts_.apiSetSchema) profile_.apiSetSchema = std::move(schema);
  return true;
}

bool DocumentReader::readExports() {
  if (!scan_.take('[')) return false;
  size_t count = 0;
  if (!scan_.peekIs(']')) {
    do {
      // Checked before each entry, so an entry beyond the module count fails before it is read;
      // too few entries fail after the loop.
      if (count == profile_.modules.size())
        return fail("not a tavrenik profile: \"exports\" does not match \"modules\"");
      std::shared_ptr<const pe::ExportTable> table;
      // Entries pair with modules by position, so each table is read in its module's name.
      if (!readTable(profileName(profile_, profile_.modules[count]), table)) return false;
      if (table) {
        // exports is sized to the modules at the first non-null table, so it stays empty when
        // every entry is null.
        profile_.exports.resize(profile_.modules.size());
        profile_.exports[count] = std::move(table);
      }
      ++count;
    } while (scan_.takeIf(','));
  }
  if (count != profile_.modules.size()) return fail("not a tavrenik profile: \"exports\" does not match \"modules\"");
  return scan_.take(']');
}

// An entry of "exports", for the module `name`: `into` stays null for null.
bool DocumentReader::readTable(std::string_view name, std::shared_ptr<const pe::ExportTable>& into) {
  if (scan_.takeWord("null")) return true;
  // The module's name prefixes every bad() message until the table is whole; on failure it stays
  // set, so the latched problem names the module.
  scan_.context = name;
  auto table = std::make_unique<pe::ExportTable>();
  uint64_t base = 0;
  if (!scan_.take('{') || !scan_.takeKey("ordinalBase") || !scan_.readUnsigned(0xFFFFFFFF, base) ||
      !scan_.take(',') || !scan_.takeKey("functions") || !scan_.take('['))
    return false;
  table->ordinalBase = static_cast<uint32_t>(base);
  std::vector<uint32_t> functions;
  std::string bytes;
  if (!scan_.peekIs(']')) {
    do {
      uint64_t index = 0;
      if (!scan_.take('[') || !scan_.readUnsigned(kMaxProfileTableSlots - 1, index) || !scan_.take(',')) return false;
      // Indices must strictly rise, which also rules out duplicates.
      if (!functions.empty() && index <= functions.back()) return bad("functions out of order");
      if (!scan_.takeWord("null")) {
        if (!scan_.readText(bytes, true, left(), kTooMuchToHold) || !hold(sizeof(pe::Forwarder) + bytes.size()))
          return false;
        // The forwarder's bytes are charged before addForwarder stores them against this index.
        if (!pe::addForwarder(*table, static_cast<uint32_t>(index), bytes)) return bad("forwarders too long");
      }
      if (!scan_.take(']')) return false;
      functions.push_back(static_cast<uint32_t>(index));
    } while (scan_.takeIf(','));
  }
  // The slot array spans up to the highest index: indices 0 and 5 make 6 slots, and slots 1 to 4
  // stay Empty.
  const uint64_t slots = functions.empty() ? 0 : uint64_t{functions.back()} + 1;
  budget_.slotsUsed += slots;
  // slotsUsed adds up over every table of the file and may reach four per byte of text taken so
  // far, plus one whole table. After 1000 bytes that is 4000 plus kMaxProfileTableSlots, so sparse
  // high indices cannot inflate a small profile.
  if (budget_.slotsUsed > scan_.text.taken() * kSlotsPerByte + kMaxProfileTableSlots)
    return bad("more table slots than the profile's size allows");
  if (!hold(slots)) return false;
  table->slots.assign(slots, pe::ExportSlot::Empty);
  for (const uint32_t index : functions) table->slots[index] = pe::ExportSlot::Function;
  // Forwarders are marked after functions, so a forwarded index ends as Forwarder; each
  // forwarder's index came from functions and lies within the slots.
  for (const pe::Forwarder& forwarder : table->forwarders) table->slots[forwarder.index] = pe::ExportSlot::Forwarder;
  if (!scan_.take(']') || !scan_.take(',') || !scan_.takeKey("names") || !scan_.take('[')) return false;
  if (!scan_.peekIs(']')) {
    do {
      uint64_t index = 0;
      if (!scan_.take('[') || !scan_.readText(bytes, true, left(), kTooMuchToHold) || !scan_.take(',') ||
          !scan_.readUnsigned(0xFFFF, index) || !scan_.take(']'))
        return false;
      // The extra byte is the zero that ends each name in nameText; a name that held a zero itself
      // would end early, so such names are refused.
      if (!hold(sizeof(pe::ExportedName) + bytes.size() + 1)) return false;
      if (bytes.find('\0') != std::string::npos) return bad("a name holding a zero byte");
      // Name offsets are 32-bit, so nameText with its terminators must stay within 0xFFFFFFFF
      // bytes.
      if (table->nameText.size() + bytes.size() + 1 > 0xFFFFFFFFu) return bad("names too long");
      table->names.push_back({static_cast<uint32_t>(table->nameText.size()), static_cast<uint16_t>(index)});
      table->nameText += bytes;
      table->nameText += '\0';
    } while (scan_.takeIf(','));
  }
  if (!scan_.take(']') || !scan_.take('}')) return false;
  // Only a whole table is handed over, as a shared pointer to const.
  into = std::move(table);
  scan_.context = {};
  return true;
}
