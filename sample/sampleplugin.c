/* sampleplugin.dll: an optional extension that sample.exe loads only when
   asked (delay-loaded). It calls back into samplecore.dll and expects its
   data table, notanimage.dll, beside it. */
#include <windows.h>

__declspec(dllimport) unsigned core_fingerprint(const char* text);
__declspec(dllimport) extern const char notes_table[];

__declspec(dllexport) unsigned plugin_run(void)
{
    OutputDebugStringA("sampleplugin: run");
    return core_fingerprint(notes_table);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance; (void)reason; (void)reserved;
    return TRUE;
}
