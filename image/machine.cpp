#include "image/machine.h"

#include <cstdio>

#include "platform/pe_headers.h"

bool readMachine(const platform::ImageView& view, uint16_t& machine) {
  if (view.base == nullptr) return false;
  uint64_t peOffset = 0;
  if (!platform::findPeHeader(view, peOffset)) return false;
  uint16_t value = 0;
  if (!platform::readImageU16(view, peOffset + 4, value)) return false;
  machine = value;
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
