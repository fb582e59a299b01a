#include "image/header_machine.h"

#include <vector>

#include "image/machine.h"
#include "platform/mapped_image.h"
#include "platform/file_head.h"
#include "pe/image_view.h"

bool readFileHeaderMachine(const std::wstring& path, uint16_t& machine) {
  std::vector<uint8_t> head;
  if (!platform::readFileHead(path, kHeaderBytes, head)) return false;
  // The same bounded reads as through a mapped view, over the bytes read.
  pe::ImageView view = pe::contiguousView(head.data(), static_cast<uint32_t>(head.size()));
  return readMachine(view, machine);
}

uint16_t machineOf(const std::wstring& path) {
  uint16_t machine = 0;
  platform::MappedImage image;
  if (platform::mapImage(path, image)) {
    readMachine(image.view, machine);
    platform::unmapImage(image);
  } else {
    readFileHeaderMachine(path, machine);
  }
  return machine;
}
