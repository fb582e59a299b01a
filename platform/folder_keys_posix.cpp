#include <dirent.h>

#include <algorithm>

#include "pe/ascii_fold.h"
#include "platform/folder_keys.h"
#include "platform/name_case.h"

namespace platform {
namespace {

// Look-ups a folder takes by going through its names before it is sorted:
// about what a sort of a large folder costs in such look-ups.
constexpr uint32_t kUnsortedLookups = 16;

std::string_view keyAt(const DirectoryListing& listing, uint32_t at) {
  return std::string_view(listing.keyed.data() + at);
}

std::string_view nameAt(const DirectoryListing& listing, uint32_t at) {
  return std::string_view(listing.keyed.data() + at + keyAt(listing, at).size() + 1);
}

// An entry while a listing is sorted: its key's first eight bytes as one
// number, so that most comparisons are one, and its texts' extents.
struct SortedEntry {
  uint64_t keyStart = 0;
  uint32_t at = 0;
  uint32_t keyLength = 0;
  uint32_t nameLength = 0;
};

void sortListing(DirectoryListing& listing) {
  std::vector<SortedEntry> sorted;
  sorted.reserve(listing.nameAt.size());
  std::string& keyed = listing.keyed;
  for (const uint32_t place : listing.nameAt) {
    const std::string_view name(listing.names.data() + place);
    // Past 4 GiB of names the places no longer fit: what follows is unseen.
    if (keyed.size() > UINT32_MAX - 2 * name.size() - 2) break;
    SortedEntry e;
    e.at = static_cast<uint32_t>(keyed.size());
    appendNameKey(keyed, name);
    e.keyLength = static_cast<uint32_t>(keyed.size() - e.at);
    e.nameLength = static_cast<uint32_t>(name.size());
    for (uint32_t k = 0; k < 8; ++k)
      e.keyStart = e.keyStart << 8 | (k < e.keyLength ? static_cast<unsigned char>(keyed[e.at + k]) : 0u);
    keyed += '\0';
    keyed += name;
    keyed += '\0';
    sorted.push_back(e);
  }
  const char* const text = keyed.data();
  std::sort(sorted.begin(), sorted.end(), [text](const SortedEntry& a, const SortedEntry& b) {
    if (a.keyStart != b.keyStart) return a.keyStart < b.keyStart;
    const std::string_view keyA(text + a.at, a.keyLength), keyB(text + b.at, b.keyLength);
    if (keyA != keyB) return keyA < keyB;
    return std::string_view(text + a.at + a.keyLength + 1, a.nameLength) <
           std::string_view(text + b.at + b.keyLength + 1, b.nameLength);
  });
  listing.sorted.reserve(sorted.size());
  for (const SortedEntry& e : sorted) listing.sorted.push_back(e.at);
  keyed.shrink_to_fit();
  listing.names = std::string();
  listing.nameAt = std::vector<uint32_t>();
  listing.isSorted = true;
}

}  // namespace

bool findByKey(DirectoryListing& listing, std::string_view key, std::string_view name, std::string& entry,
               std::string& scratch) {
  if (!listing.isSorted && ++listing.lookups > kUnsortedLookups) sortListing(listing);
  if (listing.isSorted) {
    auto at = std::lower_bound(listing.sorted.begin(), listing.sorted.end(), key,
                               [&listing](uint32_t e, std::string_view k) { return keyAt(listing, e) < k; });
    if (at == listing.sorted.end() || keyAt(listing, *at) != key) return false;
    for (auto same = at; same != listing.sorted.end() && keyAt(listing, *same) == key; ++same) {
      if (nameAt(listing, *same) == name) {
        entry = name;
        return true;
      }
    }
    entry = nameAt(listing, *at);
    return true;
  }
  // A name whose first byte is ASCII has a key beginning with that byte
  // raised: unless it is the key's first byte, the name is not one.
  const auto keyFirst = static_cast<unsigned char>(key.empty() ? 0 : key[0]);
  std::string_view best;
  bool found = false;
  for (const uint32_t place : listing.nameAt) {
    const char* const text = listing.names.data() + place;
    const auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x80 && keyFirst < 0x80 && pe::raiseAscii(first) != keyFirst) continue;
    const std::string_view candidate(text);
    if (candidate == name) {
      entry = name;
      return true;
    }
    scratch.clear();
    appendNameKey(scratch, candidate);
    if (scratch == key && (!found || candidate < best)) {
      best = candidate;
      found = true;
    }
  }
  if (found) entry = best;
  return found;
}

bool readListing(const std::string& dir, DirectoryListing& listing) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  while (dirent* entry = readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Past 4 GiB of names the places no longer fit: what follows is unseen.
    if (listing.names.size() > UINT32_MAX - 1024) break;
    listing.nameAt.push_back(static_cast<uint32_t>(listing.names.size()));
    listing.names.append(name.data(), name.size() + 1);  // with its NUL
  }
  closedir(d);
  listing.names.shrink_to_fit();
  listing.nameAt.shrink_to_fit();
  return true;
}

}  // namespace platform
