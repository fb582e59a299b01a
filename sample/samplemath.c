/* samplemath.dll: arithmetic helpers for samplecore.dll. Built without any
   runtime, so it imports nothing at all. */
#include <windows.h>

__declspec(dllexport) int math_clamp(int value, int low, int high)
{
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

__declspec(dllexport) unsigned math_checksum(const unsigned char* data, unsigned length)
{
    unsigned sum = 0;
    for (unsigned i = 0; i < length; ++i) sum = (sum << 5) + sum + data[i];
    return sum;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance; (void)reason; (void)reserved;
    return TRUE;
}
