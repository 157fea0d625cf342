// The library's entry point. The runtime constructs the static objects before process
// attach and destroys them after process detach, so tracing starts after them and stops
// before them: cameras released at unload write nothing into a closed file.
#include <windows.h>

#include "common/unloading.h"
#include "trace/trace.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        TraceStart(module);
        break;
    case DLL_PROCESS_DETACH:
        rv::MarkUnloading();
        TraceStop();
        break;
    default:
        break;
    }
    // Tracing never keeps the library from loading.
    return TRUE;
}
