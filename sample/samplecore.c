/* samplecore.dll: the sample's engine. Imported by sample.exe and by
   sampleplugin.dll; leans on samplemath.dll beside it. */
#include <windows.h>

__declspec(dllimport) int math_clamp(int value, int low, int high);
__declspec(dllimport) unsigned math_checksum(const unsigned char* data, unsigned length);

__declspec(dllexport) int core_quality(int requested)
{
    return math_clamp(requested, 1, 9);
}

__declspec(dllexport) unsigned core_fingerprint(const char* text)
{
    return math_checksum((const unsigned char*)text, (unsigned)lstrlenA(text));
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
