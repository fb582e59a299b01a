/* samplelegacy.dll: the old format reader. The folder ships its 32-bit
   build by mistake, so the 64-bit sample.exe could never load it. */
#include <windows.h>

__declspec(dllexport) int legacy_open(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance; (void)reason; (void)reserved;
    return TRUE;
}
