/*
 * Writes a SystemProfile as one JSON document, piece by piece, either straight to the sink or
 * through a raw deflate stream. `writePieces` emits the head, the modules, the API-set schema and
 * then one "exports" entry per module. It calls a hook once the modules end and before each entry.
 * For gzip, those hooks let `ProfileDeflater` switch from stored blocks to level 9 and full-flush
 * before each entry, recording where each entry can be inflated afresh. The compressed data, its
 * CRC and its uncompressed size are held in memory until the end. Only then is the gzip header,
 * which carries that index, written, followed by the data and the trailer.
 */
#include "profile/writer.h"

#include <zlib.h>

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "profile/base64.h"
#include "profile/document_text.h"
#include "profile/gzip_index.h"
#include "profile/shared_text.h"
#include "platform/text.h"

namespace {

using Json = nlohmann::json;
using profile_text::bytesAsText;

// Deflates a profile into memory, without gzip's wrapper, which is written
// around it once the index is known. The head and the modules are stored
// rather than compressed (a run reads them every time, and inflating stored
// blocks is a copy); each entry of "exports" begins where inflating can start
// afresh.
struct ProfileDeflater {
  z_stream z{};
  std::string data;
  // Together with `textSize`, this covers the uncompressed text for the gzip trailer.
  uLong crc = crc32(0, Z_NULL, 0);
  uint64_t textSize = 0;
  // Per entry, the compressed offset and the uncompressed text offset at which it begins.
  std::vector<ExportsEntryAt> entries;

  bool put(std::string_view piece, int flush) {
    // (A null buffer would make crc32_z start afresh.)
    if (!piece.empty()) crc = crc32_z(crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
    textSize += piece.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    std::array<char, kProfileChunk> out;
    int status = Z_OK;
    // The loop drains output until deflate leaves room in `out`, and for Z_FINISH until the stream
    // ends.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, flush);
      if (status == Z_STREAM_ERROR) return false;
      data.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return true;
  }
  bool compressFromHere() {
    // Afresh: a reader that took the stored blocks as they stand starts
    // inflating here.
    if (!put(std::string_view(), Z_FULL_FLUSH)) return false;
    std::array<char, kProfileChunk> out;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // The flush above leaves nothing pending, so the new level applies only to the text from here
    // on; any bytes deflateParams emits are still appended.
    const int status = deflateParams(&z, 9, Z_DEFAULT_STRATEGY);
    data.append(out.data(), out.size() - z.avail_out);
    return status == Z_OK;
  }
  bool entryFollows() {
    if (!put(std::string_view(), Z_FULL_FLUSH)) return false;
    // After a full flush the dictionary is empty, so `data.size()` is a byte-aligned point where
    // inflating can start with no earlier history.
    entries.push_back({data.size(), textSize});
    return true;
  }
};

Json textOrNull(const std::optional<std::wstring>& text) { return text ? Json(platform::toUtf8(*text)) : Json(); }

std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// An entry of "exports", written as it goes (a tree of a large table would
// take many times its text).
std::string exportsText(const pe::ExportTable& table) {
  std::string out = "{\"ordinalBase\":" + std::to_string(table.ordinalBase) + ",\"functions\":[";
  size_t forwarder = 0;
  bool first = true;
  // The cap on slots is the same as the profile's limit on table slots, so slots past an ordinal's
  // range are not written.
  for (uint32_t index = 0; index < table.slots.size() && index < kMaxProfileTableSlots; ++index) {
    while (forwarder < table.forwarders.size() && table.forwarders[forwarder].index < index) ++forwarder;
    // Empty slots are left out; each function written is [slot index, forwarder text or null].
    if (table.slots[index] == pe::ExportSlot::Empty) continue;
    const bool forwarded = forwarder < table.forwarders.size() && table.forwarders[forwarder].index == index;
    out += first ? "[" : ",[";
    first = false;
    out += std::to_string(index) + ",";
    out += forwarded ? dumped(Json(bytesAsText(pe::forwarderText(table, table.forwarders[forwarder])))) : "null";
    out += "]";
  }
  out += "],\"names\":[";
  first = true;
  for (const pe::ExportedName& name : table.names) {
    out += first ? "[" : ",[";
    first = false;
    out += dumped(Json(bytesAsText(pe::exportedName(table, name)))) + "," + std::to_string(name.index) + "]";
  }
  return out + "]}";
}

// The document, one piece after another.
// `modulesWritten` and `entryFollows` are told where the modules end and each
// entry of "exports" begins.
bool writePieces(const SystemProfile& profile, const std::function<bool(std::string_view)>& put,
                 const std::function<bool()>& modulesWritten = [] { return true; },
                 const std::function<bool()>& entryFollows = [] { return true; }) {
  Json known;
  if (profile.knownDlls) {
    known = Json::array();
    for (const std::wstring& name : *profile.knownDlls) known.push_back(platform::toUtf8(name));
  }
  std::string head = "{\"schema\":" + std::to_string(kProfileSchema) + ",\n\"tool\":" + dumped(profile.tool) +
                     ",\n\"captured\":" + dumped(profile.captured) + ",\n\"folder\":" +
                     dumped(platform::toUtf8(profile.folder)) + ",\n\"separator\":" +
                     dumped(std::string(1, static_cast<char>(profile.separator))) +
                     ",\n\"windows\":" + dumped(textOrNull(profile.windows)) + ",\n\"knownDlls\":" + dumped(known) +
                     ",\n\"modules\":[";
  if (!put(head)) return false;
  for (size_t i = 0; i < profile.modules.size(); ++i) {
    const ProfileModule& module = profile.modules[i];
    const std::string_view version = profileVersion(profile, module);
    // Each module is written as [name, machine, version], with null for an empty version.
    const Json entry = {profileName(profile, module), module.machine,
                        version.empty() ? Json() : Json(version)};
    if (!put((i == 0 ? "\n" : ",\n") + dumped(entry))) return false;
  }
  std::string schema = "null";
  if (profile.apiSetSchema) {
    schema = "{\"version\":" + std::to_string(profile.apiSetSchema->version) + ",\"section\":\"" +
             base64(profile.apiSetSchema->bytes) + "\"}";
  }
  // `modulesWritten` runs after the closing "]", so the stored blocks end with the whole module
  // list.
  if (!put("]") || !modulesWritten() || !put(",\n\"apiSetSchema\":" + schema + ",\n\"exports\":[")) return false;
  for (size_t i = 0; i < profile.modules.size(); ++i) {
    const pe::ExportTable* table = i < profile.exports.size() ? profile.exports[i].get() : nullptr;
    const std::string entry = table ? exportsText(*table) : "null";
    // `entryFollows` runs after the separator, so a recorded offset points at the entry's own "{"
    // or "null".
    if (!put(i == 0 ? "\n" : ",\n") || !entryFollows() || !put(entry)) return false;
  }
  return put("]}\n");
}

}  // namespace

bool writeProfile(const SystemProfile& profile, bool gzip, const platform::DocumentSink& sink) {
  if (!gzip) return writePieces(profile, sink);
  ProfileDeflater out;
  // Level 0 stores the head and modules, and negative window bits give raw deflate with no zlib
  // wrapper.
  if (deflateInit2(&out.z, 0, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  const bool deflated =
      writePieces(
          profile, [&out](std::string_view piece) { return out.put(piece, Z_NO_FLUSH); },
          [&out] { return out.compressFromHere(); }, [&out] { return out.entryFollows(); }) &&
      out.put(std::string_view(), Z_FINISH);
  // The stream is released whether or not deflating succeeded.
  deflateEnd(&out.z);
  if (!deflated) return false;
  return sink(gzipHeader(out.entries)) && sink(out.data) &&
         sink(gzipTrailer(static_cast<uint32_t>(out.crc), out.textSize));
}
