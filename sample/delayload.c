/* The delay-load helper the linker's thunks call. The program has no C
   runtime to supply one, so this is a minimal version: load the module once,
   resolve the entry by name or ordinal and patch the import address table. */
#include <windows.h>
#include <delayimp.h>

extern IMAGE_DOS_HEADER __ImageBase;

static void* fromRva(DWORD rva)
{
    return (char*)&__ImageBase + rva;
}

FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* entry)
{
    HMODULE* module = fromRva(descriptor->rvaHmod);
    if (*module == NULL) {
        *module = LoadLibraryA(fromRva(descriptor->rvaDLLName));
        if (*module == NULL) return NULL;
    }

    IMAGE_THUNK_DATA* addresses = fromRva(descriptor->rvaIAT);
    IMAGE_THUNK_DATA* names = fromRva(descriptor->rvaINT);
    size_t index = (size_t)((IMAGE_THUNK_DATA*)entry - addresses);
    const char* procedure;
    if (IMAGE_SNAP_BY_ORDINAL(names[index].u1.Ordinal)) {
        procedure = (const char*)(ULONG_PTR)IMAGE_ORDINAL(names[index].u1.Ordinal);
    } else {
        procedure = ((IMAGE_IMPORT_BY_NAME*)fromRva((DWORD)names[index].u1.AddressOfData))->Name;
    }

    FARPROC resolved = GetProcAddress(*module, procedure);
    if (resolved != NULL) *entry = resolved;
    return resolved;
}
