// What a reader of one of the image's tables found: the table read whole,
// no such table in the image, or the table it gave up on, so that a
// malformed image and one without the table are told apart.
#pragma once

namespace pe {

enum class ReadStatus {
  Read,                  // the table was read
  Absent,                // the image records no such table
  Headers,               // the DOS, file or optional header
  SectionTable,          // a section header leaves the view
  ImportDirectory,       // a descriptor or its module name leaves the view
  DelayImportDirectory,  // the same, in the delay-load directory
  ExportDirectory,       // the export directory itself
  ExportAddressTable,    // its address table
  ExportNameTable,       // its table of name addresses
  ExportOrdinalTable,    // its ordinal table
  ExportNames,           // an exported name or forwarder text
  ResourceTree,          // a resource directory or entry on the way to the version
  VersionResource,       // the version resource's data entry
};

// The status's short name, for test and diagnostic output.
inline const char* readStatusName(ReadStatus status) {
  switch (status) {
    case ReadStatus::Read: return "read";
    case ReadStatus::Absent: return "absent";
    case ReadStatus::Headers: return "headers";
    case ReadStatus::SectionTable: return "section table";
    case ReadStatus::ImportDirectory: return "import directory";
    case ReadStatus::DelayImportDirectory: return "delay-import directory";
    case ReadStatus::ExportDirectory: return "export directory";
    case ReadStatus::ExportAddressTable: return "export address table";
    case ReadStatus::ExportNameTable: return "export name table";
    case ReadStatus::ExportOrdinalTable: return "export ordinal table";
    case ReadStatus::ExportNames: return "export names";
    case ReadStatus::ResourceTree: return "resource tree";
    case ReadStatus::VersionResource: return "version resource";
  }
  return "?";
}

}  // namespace pe
