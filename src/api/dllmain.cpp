// The library's entry point. The runtime constructs the static objects before process
// attach and destroys them after process detach, so tracing starts after them and stops
// before them: cameras released at unload write nothing into a closed file.
#include <windows.h>

#include "api/globals.h"
#include "common/unloading.h"
#include "trace/trace.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        TraceStart(module);
        break;
    case DLL_PROCESS_DETACH:
        rv::MarkUnloading();
        TraceStop();
        // The process ends (reserved is not null): its other threads were ended wherever
        // they stood, perhaps holding a lock, so the registry's cameras and the parked
        // requests are not released, only forgotten; the system reclaims them.
        if (reserved)
            AbandonStaticObjects();
        break;
    default:
        break;
    }
    // Tracing never keeps the library from loading.
    return TRUE;
}
