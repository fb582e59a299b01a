// The grammar of a profile's document, over the tokens of JsonScanner,
// read straight into the profile (a DOM of it would cost many times the
// text), as far as a run asks:
//
//   document  = "{" head "," "apiSetSchema" ":" schema "," "exports" ":" exports "}"
//   head      = "schema":1 "tool":text "captured":text "folder":text "separator":("/"|"\\")
//               "windows":(text|null) "knownDlls":([text,...]|null) "modules":[module,...]
//   module    = [name, machine, version|null]       ; in A-Z folded order, each once
//   schema    = {"version":number, "section":base64} | null
//   exports   = [table|null, ...]                   ; one a module, in the modules' order
//   table     = {"ordinalBase":number, "functions":[[index, forwarder|null],...],
//                "names":[[name, index],...]}
//
// The keys in that order; any JSON spacing between tokens. Each text and
// list is bounded by what a real Windows has, and all that is held by a
// multiple of the file's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "profile/gzip_index.h"
#include "profile/json_scanner.h"
#include "profile/model.h"

// What reading a profile has taken of its limits, over every reading of
// one file: the address-table slots made and the bytes held in memory.
struct ReadBudget {
  uint64_t slotsUsed = 0;
  uint64_t held = 0;
  uint64_t heldLimit = 0;
};

class DocumentReader {
 public:
  // `index`: where each module's table lies, read on demand; null: none.
  DocumentReader(ProfileText& text, ProfileParts parts, SystemProfile& profile, ReadBudget& budget,
                 const std::vector<ExportsEntryAt>* index = nullptr)
      : scan_(text), parts_(parts), profile_(profile), budget_(budget), index_(index) {}

  // The document, from its start.
  bool read(std::string& problem);
  // One entry of "exports", for the module `name`, from where the text stands.
  bool readEntry(std::string_view name, std::shared_ptr<const pe::ExportTable>& table, std::string& problem);

 private:
  bool readAll();
  bool readHead();
  bool readKnownDlls();
  bool headKey(const char* key);
  bool headText(const char* key, size_t maxUnits, std::string& text);
  bool wrongKind();
  bool readModules();
  bool readModule(std::string& name, uint16_t& machine, std::string& version);
  bool readSchema();
  bool readExports();
  bool readTable(std::string_view name, std::shared_ptr<const pe::ExportTable>& into);

  // What the profile's contents may still take of memory, and taking it.
  uint64_t left() const { return budget_.heldLimit > budget_.held ? budget_.heldLimit - budget_.held : 0; }
  bool hold(uint64_t bytes);
  bool fail(const std::string& problem) { return scan_.fail(problem); }
  bool bad(const std::string& what) { return scan_.bad(what); }
  // The problem to report: the text's own (a damaged stream) first.
  const std::string& problem() const;

  JsonScanner scan_;
  ProfileParts parts_;
  SystemProfile& profile_;
  ReadBudget& budget_;
  const std::vector<ExportsEntryAt>* index_;
};
