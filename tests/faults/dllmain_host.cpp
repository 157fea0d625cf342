// A host DLL whose entry point runs the host program's hook at process attach, so that a
// test calls the library from inside the loader lock, as a host DLL's DllMain does.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    using Hook = void (*)();
    if (FARPROC found = GetProcAddress(GetModuleHandleW(nullptr), "rvtest_under_loader_lock"))
        reinterpret_cast<Hook>(reinterpret_cast<void (*)()>(found))();
    return TRUE;
}
