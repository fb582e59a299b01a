// The machine type of an image's file header, and its report text.
#pragma once

#include <cstdint>
#include <string>

#include "pe/headers.h"

constexpr uint16_t kMachineX86 = 0x014C;
constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kMachineArm64 = 0xAA64;

// Sets `machine` from the image's headers when they were read (they carry
// the DOS and PE signatures); leaves it alone otherwise.
bool readMachine(const pe::Image& image, uint16_t& machine);

// "x86", "x64", "ARM64", or the value as "0x%04X".
std::wstring machineName(uint16_t machine);
