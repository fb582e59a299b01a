#include "image/machine.h"

#include <cstdio>

#include "pe/headers.h"

bool readMachine(const pe::ImageView& view, uint16_t& machine) {
  if (view.base == nullptr) return false;
  pe::Headers headers;
  if (!pe::parseHeaders(view, headers)) return false;
  machine = headers.machine;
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
  wchar_t buffer[32];
  std::swprintf(buffer, 32, L"0x%04X", static_cast<unsigned>(machine));
  return buffer;
}
