#include "pe/import_functions.h"

#include <cstring>
#include <string_view>

#include "pe/ascii_fold.h"
#include "pe/records.h"

namespace pe {
namespace {

constexpr uint32_t kDelayRvaAttribute = 1;

bool readThunk(ImageCursor& cursor, bool pe32plus, uint64_t at, uint64_t& thunk) {
  if (pe32plus) {
    Le64 entry;
    if (!cursorRecord(cursor, at, entry)) return false;
    thunk = entry;
  } else {
    Le32 entry;
    if (!cursorRecord(cursor, at, entry)) return false;
    thunk = entry;
  }
  return true;
}

// A hint/name entry: the hint, then the name's zero-terminated text, which
// is left in `text` (a view of the image, or of `spanning`).
bool readHintName(ImageCursor& cursor, uint64_t at, uint16_t& hint, std::string_view& text, std::string& spanning) {
  const uint64_t nameAt = at + sizeof(HintNameRecord);
  HintNameRecord entry;
  if (const uint8_t* bytes = cursorBytes(cursor, at, sizeof entry); bytes != nullptr && cursorString(cursor, nameAt, text)) {
    std::memcpy(&entry, bytes, sizeof entry);
    hint = entry.hint;
    return true;
  }
  if (!readImageRecord(*cursor.view, at, entry) || !readImageString(*cursor.view, nameAt, spanning)) return false;
  hint = entry.hint;
  text = spanning;
  return true;
}

}  // namespace

uint64_t descriptorRva(const Headers& headers, ImportTable table, const ImportDescriptor& descriptor,
                       uint64_t address) {
  if (table == ImportTable::Ordinary || (descriptor.attributes & kDelayRvaAttribute) != 0)
    return address & 0x7FFFFFFF;
  // A virtual address below the image base names nothing inside the image.
  if (address < headers.imageBase) return UINT64_MAX;
  return address - headers.imageBase;
}

void readImportedFunctions(const Image& image, ImportTable table, const ImportDescriptor& descriptor,
                           std::vector<ImportedFunction>& functions, std::string& nameText,
                           FunctionReadBudget& budget) {
  if (image.status != ReadStatus::Read) return;
  const ImageView& view = *image.view;
  const Headers& headers = image.headers;
  const bool pe32plus = headers.magic == kPe32PlusMagic;
  if (!pe32plus && headers.magic != kPe32Magic) return;
  // Old linkers leave the lookup table out; the address table holds the same
  // thunks until the loader binds it.
  uint32_t tableAddress = descriptor.lookupTableRva != 0 ? descriptor.lookupTableRva : descriptor.addressTableRva;
  if (tableAddress == 0) return;
  const uint64_t tableRva = descriptorRva(headers, table, descriptor, tableAddress);
  const uint64_t thunkSize = pe32plus ? sizeof(Le64) : sizeof(Le32);
  // A function named through a lookup table has a second thunk in the
  // address table: a real image holds twice the size for each.
  const uint64_t thunkCost = descriptor.lookupTableRva != 0 ? 2 * thunkSize : thunkSize;
  const uint64_t ordinalFlag = pe32plus ? uint64_t{1} << 63 : uint64_t{1} << 31;
  // The thunks lie one after another, and their names mostly together
  // elsewhere: each is read off the span where the last one lay.
  ImageCursor thunks{&view, {}};
  ImageCursor entries{&view, {}};
  std::string spanning;  // a name that does not lie within one region
  for (uint64_t at = tableRva;; at += thunkSize) {
    uint64_t thunk = 0;
    if (budget.thunkBytes < thunkCost) return;
    budget.thunkBytes -= thunkCost;
    if (!readThunk(thunks, pe32plus, at, thunk) || thunk == 0) return;
    ImportedFunction function;
    if ((thunk & ordinalFlag) != 0) {
      function.byOrdinal = true;
      function.ordinal = static_cast<uint16_t>(thunk & 0xFFFF);
    } else {
      const uint64_t entry = descriptorRva(headers, table, descriptor, thunk);
      std::string_view name;
      if (!readHintName(entries, entry, function.hint, name, spanning)) return;
      if (name.size() > budget.nameBytes || name.size() > UINT32_MAX - nameText.size()) return;
      budget.nameBytes -= name.size();
      function.nameOffset = static_cast<uint32_t>(nameText.size());
      function.nameSize = static_cast<uint32_t>(name.size());
      nameText.append(name);
    }
    functions.push_back(function);
  }
}

void collectImportedFunctions(const Image& image, ImporterFunctions& imported) {
  if (image.status != ReadStatus::Read) return;
  FunctionReadBudget budget = functionReadBudget(*image.view);
  std::vector<ImportedFunction> functions;
  functions.reserve(256);  // most tables hold fewer: one allocation serves them all
  // Room for the names of a few dozen functions, so that the text does not
  // grow byte by byte from nothing.
  imported.nameText.reserve(1024);
  forEachImportDescriptor(image, [&](const WalkedDescriptor& walked) {
    if (!walked.nameComplete || walked.name.empty()) return;
    functions.clear();
    readImportedFunctions(image, walked.table, walked.descriptor, functions, imported.nameText, budget);
    if (functions.empty()) return;
    ModuleFunctions& into = imported.byModule[asciiLower(walked.name)];
    // Ordinary descriptors come first: the first delay-load one to add a
    // function begins the delay-load part.
    if (walked.table == ImportTable::Delayed && into.firstDelayLoad == SIZE_MAX)
      into.firstDelayLoad = into.functions.size();
    // Most modules name each module in one descriptor: its list is made to
    // fit at once, and grows as a vector grows when another adds to it.
    into.functions.insert(into.functions.end(), functions.begin(), functions.end());
  });
}

}  // namespace pe
