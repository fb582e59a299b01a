/*
 * Parses an application manifest and reads one out of an image's resources. parseManifest refuses
 * input over the size cap, takes a UTF-16 byte-order mark as the encoding or else requires
 * well-formed UTF-8, and parses with pugixml, keeping any document type node so that it can be
 * refused. It then bounds the nesting depth and lets Reader walk the <assembly> root into
 * identity, files and dependencies. Every attribute goes through Reader::attribute, so the first
 * one past the length cap sets `fault` and ends the walk. parseAssemblyVersion packs a dotted
 * four-part version into 64 bits.
 */
#include "pe/manifest.h"

#include <pugixml.hpp>

#include <algorithm>
#include <string_view>

#include "pe/version_resource.h"

namespace pe {
namespace {

// The resource type under which findManifestResource looks a manifest up by id.
constexpr uint32_t kManifestType = 24;

// The first byte at which `data` stops being UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included), or `size` when it is all
// UTF-8.
size_t firstNonUtf8(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    const uint8_t c = data[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t low = 0;
    uint32_t value = 0;
    if ((c & 0xE0) == 0xC0) {
      length = 2, low = 0x80, value = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, low = 0x800, value = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, low = 0x10000, value = c & 0x07u;
    } else {
      // A continuation byte (10xxxxxx) where a sequence should begin, or a byte F8-FF, begins no
      // sequence.
      return i;
    }
    // A sequence cut off by the end of the data fails at its lead byte.
    if (size - i < length) return i;
    for (size_t k = 1; k < length; ++k) {
      if ((data[i + k] & 0xC0) != 0x80) return i;
      value = value << 6 | (data[i + k] & 0x3Fu);
    }
    // For example, C0 80 decodes to 0, below `low` 0x80, an overlong form. ED A0 80 decodes to
    // 0xD800, a surrogate. Both fail at their first byte.
    if (value < low || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return i;
    i += length;
  }
  return size;
}

// An element's name without its namespace prefix: manifests are written
// with and without one (`asmv1:assembly`).
std::string_view localName(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Holds the caller's fault text. Each method returns false at the first failure, and every caller
// passes that straight up, so the walk stops there.
struct Reader {
  std::string& fault;

  bool attribute(const pugi::xml_node& node, const char* name, std::string& value) {
    const pugi::xml_attribute found = node.attribute(name);
    std::string_view text = found ? found.value() : "";
    if (text.size() > kMaxManifestAttribute) {
      fault = std::string("attribute ") + name + " of <" + std::string(localName(node)) + "> longer than " +
              std::to_string(kMaxManifestAttribute) + " bytes";
      return false;
    }
    value.assign(text);
    return true;
  }

  bool identity(const pugi::xml_node& node, AssemblyIdentity& out) {
    return attribute(node, "type", out.type) && attribute(node, "name", out.name) &&
           attribute(node, "version", out.version) &&
           attribute(node, "processorArchitecture", out.processorArchitecture) &&
           attribute(node, "publicKeyToken", out.publicKeyToken) && attribute(node, "language", out.language);
  }

  bool redirect(const pugi::xml_node& node, BindingRedirect& out) {
    std::string old;
    if (!attribute(node, "oldVersion", old) || !attribute(node, "newVersion", out.newVersion)) return false;
    const size_t dash = old.find('-');
    out.oldFirst = old.substr(0, dash);
    out.oldLast = dash == std::string::npos ? old : old.substr(dash + 1);
    return true;
  }

  // A <dependentAssembly>: its identity and any redirections. One without
  // an identity names nothing and is passed over.
  bool dependent(const pugi::xml_node& node, bool optional, AssemblyManifest& manifest) {
    DependentAssembly dependency;
    dependency.optional = optional;
    bool named = false;
    for (const pugi::xml_node& child : node.children()) {
      if (child.type() != pugi::node_element) continue;
      // Only the first identity of a dependent assembly is read; later ones are skipped.
      if (localName(child) == "assemblyIdentity" && !named) {
        if (!identity(child, dependency.identity)) return false;
        named = true;
      } else if (localName(child) == "bindingRedirect") {
        if (!redirect(child, dependency.redirects.emplace_back())) return false;
      }
    }
    if (named) manifest.dependencies.push_back(std::move(dependency));
    return true;
  }

  bool assembly(const pugi::xml_node& root, AssemblyManifest& manifest) {
    for (const pugi::xml_node& child : root.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view name = localName(child);
      if (name == "assemblyIdentity" && !manifest.hasIdentity) {
        if (!identity(child, manifest.identity)) return false;
        manifest.hasIdentity = true;
      } else if (name == "file") {
        std::string file;
        if (!attribute(child, "name", file)) return false;
        if (!file.empty()) manifest.files.push_back(std::move(file));
      } else if (name == "dependency") {
        std::string optional;
        // Only the exact text "yes" marks the dependencies optional.
        if (!attribute(child, "optional", optional)) return false;
        for (const pugi::xml_node& inner : child.children()) {
          if (inner.type() == pugi::node_element && localName(inner) == "dependentAssembly" &&
              !dependent(inner, optional == "yes", manifest)) {
            return false;
          }
        }
      }
    }
    return true;
  }
};

// The deepest element nesting, gone through without recursion; stops
// counting once past the bound.
size_t depthOf(const pugi::xml_document& document) {
  // A pre-order walk: descend to the first child, else climb until a node has a next sibling.
  // Every node type counts as a level, not only elements.
  pugi::xml_node node = document.first_child();
  if (!node) return 0;
  size_t depth = 1;
  size_t deepest = 1;
  // Once deepest passes the bound, the walk stops and returns a value above it, so a huge document
  // is not walked to its end.
  while (deepest <= kMaxManifestDepth) {
    if (node.first_child()) {
      node = node.first_child();
      deepest = std::max(deepest, ++depth);
      continue;
    }
    while (!node.next_sibling()) {
      node = node.parent();
      // Climbing back to the document means every node has been visited.
      if (node == document) return deepest;
      --depth;
    }
    node = node.next_sibling();
  }
  return deepest;
}

}  // namespace

bool parseManifest(const uint8_t* data, size_t size, AssemblyManifest& manifest, std::string& fault) {
  manifest = {};
  // The size is checked before any decoding, so no byte of an oversized manifest is looked at.
  if (size > kMaxManifestBytes) {
    fault = "larger than " + std::to_string(kMaxManifestBytes) + " bytes";
    return false;
  }
  pugi::xml_encoding encoding = pugi::encoding_utf8;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    encoding = pugi::encoding_utf16_le;
  } else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
    encoding = pugi::encoding_utf16_be;
  } else if (const size_t bad = firstNonUtf8(data, size); bad != size) {
    fault = "not UTF-8 (byte " + std::to_string(bad) + ")";
    return false;
  }
  // A UTF-16 manifest of odd length would end inside a code unit.
  if (encoding != pugi::encoding_utf8 && size % 2 != 0) {
    fault = "UTF-16 with an odd number of bytes";
    return false;
  }
  pugi::xml_document document;
  // The document type is kept as a node so that one can be refused: no
  // entity it could declare is ever expanded.
  const pugi::xml_parse_result result =
      document.load_buffer(data, size, pugi::parse_default | pugi::parse_doctype, encoding);
  if (!result) {
    fault = std::string("XML error at byte ") + std::to_string(result.offset) + ": " + result.description();
    return false;
  }
  // Only the document's own children are searched for a document type node.
  for (const pugi::xml_node& node : document.children()) {
    if (node.type() == pugi::node_doctype) {
      fault = "a document type declaration (not allowed)";
      return false;
    }
  }
  if (depthOf(document) > kMaxManifestDepth) {
    fault = "elements nested deeper than " + std::to_string(kMaxManifestDepth);
    return false;
  }
  // The first element child of the document.
  const pugi::xml_node root = document.document_element();
  if (localName(root) != "assembly") {
    fault = "the root element is not <assembly>";
    return false;
  }
  Reader reader{fault};
  return reader.assembly(root, manifest);
}

ReadStatus findManifestResource(const Image& image, uint32_t id, uint32_t& rva, uint32_t& size) {
  return findResourceData(image, kManifestType, id, ReadStatus::ResourceTree, rva, size);
}

bool parseAssemblyVersion(const std::string& text, uint64_t& version) {
  version = 0;
  size_t parts = 0;
  size_t at = 0;
  while (parts < 4) {
    uint32_t part = 0;
    size_t digits = 0;
    // At most 6 digits are taken, so part stays at or below 999999 and cannot overflow before the
    // 0xFFFF check. A seventh digit is then read as the separator, and the part fails.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
      part = part * 10 + static_cast<uint32_t>(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || part > 0xFFFF) return false;
    version = version << 16 | part;
    // Exactly four parts, each followed by a dot except the last. "1.2.3" fails here, and
    // "1.2.3.4.5" fails the end check.
    if (++parts < 4 && (at >= text.size() || text[at++] != '.')) return false;
  }
  return at == text.size();
}

bool readManifestResource(const Image& image, uint32_t id, std::vector<uint8_t>& bytes) {
  uint32_t rva = 0;
  uint32_t size = 0;
  if (findManifestResource(image, id, rva, size) != ReadStatus::Read) return false;
  // At most one byte past the cap is read. A larger manifest still fails parseManifest's size
  // check when these bytes are passed to it, without its whole size being read.
  bytes.resize(std::min<size_t>(size, kMaxManifestBytes + 1));
  return readImageBytes(*image.view, rva, bytes.data(), bytes.size());
}

}  // namespace pe
