/*
 * Checks isReservedDeviceName against a table. A path counts as reserved when its final component,
 * cut at its first dot, at a colon or at trailing spaces, is a device name in any letter case;
 * superscript digits after COM and LPT count too. Leading spaces, the digits 0 and 10, and longer
 * names do not count.
 */
#include "locate/device_names.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceNames, FinalComponentBeforeItsFirstDot) {
  struct Case {
    std::wstring path;
    bool reserved;
  } cases[] = {
      {L"aux.dll", true},
      {L"AUX", true},
      {L"nul.dll", true},
      {L"Con", true},
      {L"prn.x.y", true},
      {L"com1.dll", true},
      {L"COM9", true},
      {L"lpt1.dll", true},
      {L"LpT9.dll", true},
      {L"com\u00B9.dll", true},  // COM¹
      {L"lpt\u00B3", true},
      {L"nul .dll", true},  // trailing spaces
      {L"aux   ", true},
      {L"con.", true},
      {L"nul:", true},
      {L"NUL:.txt", true},
      {L"CONIN$", true},
      {L"conout$", true},
      {L"C:\\app\\aux.dll", true},
      {L"/opt/app/Nul.DLL", true},
      {L"sub/../con", true},
      {L"C:aux", true},
      {L"auxiliary.dll", false},
      {L"xaux.dll", false},
      {L"com0.dll", false},
      {L"com10.dll", false},
      {L"lpt.dll", false},
      {L"con\u00E9.dll", false},
      {L" nul.dll", false},
      {L"conin.dll", false},
      {L"aux\\x.dll", false},  // only the final component counts
      {L"C:\\con\\app.exe", false},
      {L"my.aux.dll", false},
      {L"", false},
  };
  // The path is streamed, so a failing row names itself.
  for (const Case& c : cases) EXPECT_EQ(isReservedDeviceName(c.path), c.reserved) << c.path;
}

}  // namespace
