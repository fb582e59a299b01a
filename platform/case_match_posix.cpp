#include <errno.h>
#include <sys/stat.h>

#include "platform/case_match.h"
#include "platform/error_codes.h"
#include "platform/lookup_context.h"
#include "platform/name_case.h"
#include "platform/posix_file.h"

namespace platform {
namespace {

// The listing of `dir`, read now or earlier in the run (found again by the
// folder's identity); null when the directory cannot be read.
DirectoryListing* listingOf(LookupContext& context, const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return nullptr;
  const DirectoryIdentity id{st.st_dev, st.st_ino};
  auto kept = context.listings.find(id);
  if (kept != context.listings.end()) return &kept->second;
  DirectoryListing fresh;
  if (!readListing(dir, fresh)) return nullptr;
  ++context.listingReads;
  return &context.listings.emplace(id, std::move(fresh)).first->second;
}

// The entry of the folder that `name` names to Windows.
bool matchEntry(LookupContext& context, FolderRecord& folder, std::string_view name, std::string& entry) {
  if (!folder.listed) {
    folder.listed = true;
    folder.listing = listingOf(context, folder.native);
  }
  if (folder.listing == nullptr) return false;
  if (name != context.lastName) {
    context.lastName = name;
    context.lastKey.clear();
    appendNameKey(context.lastKey, name);
  }
  return findByKey(*folder.listing, context.lastKey, name, entry, context.scratchKey);
}

// `spelled`: an absolute path without '.', '..', repeated or trailing '/'.
FolderRecord& folderOf(LookupContext& context, std::string_view spelledView) {
  auto kept = context.foldersBySpelling.find(spelledView);
  if (kept != context.foldersBySpelling.end()) return kept->second;
  const std::string spelled(spelledView);
  FolderRecord record;
  struct stat st;
  if (stat(spelled.c_str(), &st) == 0) {
    record.exists = S_ISDIR(st.st_mode);
    record.native = spelled;
  } else if (spelled.size() > 1) {
    const size_t slash = spelled.find_last_of('/');
    FolderRecord& parent = folderOf(context, slash == 0 ? std::string_view("/") : spelledView.substr(0, slash));
    std::string entry;
    if (parent.exists && matchEntry(context, parent, spelled.substr(slash + 1), entry)) {
      record.native = parent.native == "/" ? "/" + entry : parent.native + "/" + entry;
      record.exists = stat(record.native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
  }
  return context.foldersBySpelling.emplace(spelled, std::move(record)).first->second;
}

// The parts of `rest` ('/' before each) looked up one after another from
// `folder`, each by Windows' comparison; the Linux path reached, or empty
// with the error code. Only folders that are there are recorded, so a name
// naming nothing costs one look-up in the first folder it misses.
std::string matchParts(LookupContext& context, FolderRecord* folder, std::string_view spelledFolder,
                       std::string_view rest, uint32_t& error) {
  std::string entry;
  for (size_t i = 0; i < rest.size();) {
    size_t end = rest.find('/', i + 1);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(i + 1, end - i - 1);
    const bool last = end == rest.size();
    if (!folder->exists) {
      error = kErrorPathNotFound;
      return std::string();
    }
    if (!matchEntry(context, *folder, part, entry)) {
      error = last ? kErrorFileNotFound : kErrorPathNotFound;
      return std::string();
    }
    std::string native = folder->native == "/" ? "/" + entry : folder->native + "/" + entry;
    if (last) return native;
    // The next folder, found by its spelling when met before.
    std::string spelling(spelledFolder);
    spelling.append(rest.substr(0, end));
    auto kept = context.foldersBySpelling.find(spelling);
    if (kept == context.foldersBySpelling.end()) {
      FolderRecord record;
      struct stat st;
      record.exists = stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      record.native = std::move(native);
      kept = context.foldersBySpelling.emplace(std::move(spelling), std::move(record)).first;
    }
    folder = &kept->second;
    i = end;
  }
  error = kErrorFileNotFound;
  return std::string();
}

}  // namespace

size_t directoryListingReads() { return lookupContext().listingReads; }

size_t foldersKnown() { return lookupContext().foldersBySpelling.size(); }

std::string matchLetterCase(const SpelledPath& spelled, uint32_t& error) {
  error = kErrorFileNotFound;
  std::string_view path = spelled.text;
  const bool folderOnly = path.size() > 1 && path.back() == '/';
  if (folderOnly) path.remove_suffix(1);
  if (path.size() <= 1) return std::string();
  // A Linux path, or one whose name climbed into its folder, is taken from
  // its own folder; an imported name part by part from the folder it follows.
  size_t split = spelled.linuxLength;
  if (split >= path.size()) split = path.find_last_of('/');
  const std::string_view folderText = split == 0 ? std::string_view("/") : path.substr(0, split);
  LookupContext& context = lookupContext();
  std::string native = matchParts(context, &folderOf(context, folderText),
                                  split == 0 ? std::string_view() : folderText, path.substr(split), error);
  if (!native.empty() && folderOnly) native += '/';
  return native;
}

std::string statSpelled(const SpelledPath& spelled, struct stat& st, uint32_t& error) {
  if (spelled.text.empty()) return std::string();
  if (stat(spelled.text.c_str(), &st) == 0) return spelled.text;
  if (errno != ENOENT && errno != ENOTDIR) {
    error = errorCodeForOpen(errno, spelled.text);
    return std::string();
  }
  std::string native = matchLetterCase(spelled, error);
  if (native.empty()) return native;
  if (stat(native.c_str(), &st) != 0) {
    error = errorCodeForOpen(errno, native);
    return std::string();
  }
  return native;
}

}  // namespace platform
