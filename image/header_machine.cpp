/*
 * Reads a file's first kHeaderBytes into memory and parses them through a contiguous view, so a
 * file that cannot be mapped as an image still gives its machine type or headers.
 */
#include "image/header_machine.h"

#include <vector>

#include "image/machine.h"
#include "platform/file_head.h"
#include "pe/headers.h"
#include "pe/image_view.h"

bool readFileHeaderMachine(const std::wstring& path, uint16_t& machine) {
  std::vector<uint8_t> head;
  if (!platform::readFileHead(path, kHeaderBytes, head)) return false;
  // The same bounded reads as through a mapped view, over the bytes read.
  const pe::ImageView view = pe::contiguousView(head.data(), static_cast<uint32_t>(head.size()));
  return readMachine(pe::readImage(view), machine);
}

FileContent readFileContent(const std::wstring& path, pe::Headers& headers, platform::FileIdentity& identity) {
  std::vector<uint8_t> head;
  if (!platform::readFileHead(path, kHeaderBytes, head, &identity)) return FileContent::Unreadable;
  pe::ImageView view = pe::contiguousView(head.data(), static_cast<uint32_t>(head.size()));
  // A read that succeeds but is too short or lacks the signatures comes back NotImage; only a
  // failed read is Unreadable.
  return pe::parseHeaders(view, headers) ? FileContent::Image : FileContent::NotImage;
}
