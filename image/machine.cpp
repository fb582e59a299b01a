/*
 * Takes the machine value from read headers and names it for reports.
 */
#include "image/machine.h"

#include <cstdio>

#include "pe/headers.h"

bool readMachine(const pe::Image& image, uint16_t& machine) {
  if (image.status != pe::ReadStatus::Read) return false;
  machine = image.headers.machine;
  return true;
}
std::wstring machineName(uint16_t machine) {
  switch (machine) {
    case kMachineX86:
      return L"x86";
    case kMachineX64:
      return L"x64";
    case kMachineArm64:
      return L"ARM64";
    default:
      break;
  }
  // An unlisted value such as 0x1C4 prints as "0x01C4"; 32 characters fit any 16-bit value.
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"0x%04X", static_cast<unsigned>(machine));
  return buffer;
}
