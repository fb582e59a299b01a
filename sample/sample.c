/* sample.exe: a tiny console program built without a C runtime. It prints a
   fingerprint of its command line, optionally runs the plugin, and pulls in
   every kind of dependency the folder is meant to show. */
#include <windows.h>

__declspec(dllimport) int core_quality(int requested);
__declspec(dllimport) unsigned core_fingerprint(const char* text);
__declspec(dllimport) int codec_decode(const void* data, unsigned length);
__declspec(dllimport) int legacy_open(const char* path);
__declspec(dllimport) unsigned plugin_run(void);

static volatile LONG ready;

static void writeLine(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)lstrlenA(text), &written, NULL);
}

static int hasOption(const char* commandLine, char option)
{
    for (const char* p = commandLine; p[0] != '\0'; ++p) {
        if (p[0] == '/' && p[1] == option) return 1;
    }
    return 0;
}

void __cdecl sampleMain(void)
{
    const char* commandLine = GetCommandLineA();
    char line[128];
    LONG expected = 0;

    wsprintfA(line, "sample: quality %d, fingerprint %08x\r\n",
              core_quality(5), core_fingerprint(commandLine));
    writeLine(line);

    if (hasOption(commandLine, 'c')) codec_decode(commandLine, 1);
    if (hasOption(commandLine, 'l')) legacy_open("sample.old");
    if (hasOption(commandLine, 'p')) {
        /* sampleplugin.dll is loaded only here, on first call. */
        wsprintfA(line, "plugin: %08x\r\n", plugin_run());
        writeLine(line);
    }

    InterlockedExchange(&ready, 1);
    WakeByAddressSingle((PVOID)&ready);
    WaitOnAddress(&ready, &expected, sizeof ready, 0);
    ExitProcess(0);
}
