#include "image/machine.h"

#include <cstdio>

bool readMachine(const platform::ImageView& view, uint16_t& machine) {
  if (view.base == nullptr) return false;
  uint16_t dosSignature = 0;
  if (!platform::readImageU16(view, 0, dosSignature) || dosSignature != 0x5A4D) return false;
  uint32_t rawOffset = 0;
  if (!platform::readImageU32(view, 0x3C, rawOffset)) return false;
  int32_t peOffset = static_cast<int32_t>(rawOffset);
  if (peOffset < 0) return false;
  uint32_t peSignature = 0;
  if (!platform::readImageU32(view, static_cast<uint64_t>(peOffset), peSignature) ||
      peSignature != 0x00004550) {
    return false;
  }
  uint16_t value = 0;
  if (!platform::readImageU16(view, static_cast<uint64_t>(peOffset) + 4, value)) return false;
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
