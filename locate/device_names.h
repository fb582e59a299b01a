// Reserved DOS device names. Windows opens the device for any path whose
// final component carries one (aux.dll is the serial port AUX, and reading it
// can block for ever), so such a name never reaches the file system.
#pragma once

#include <string>

// True when the final component of `path` (after the last '\', '/' or drive
// colon) names a device: CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9 (also with
// the superscript digits 1-3), CONIN$ or CONOUT$, in any case of A-Z, before
// the first dot, trailing spaces and colons ignored. Decided on the text
// alone, the same on every platform.
bool isReservedDeviceName(const std::wstring& path);
