// The library's entry point. The runtime constructs the static objects before process
// attach and destroys them after process detach, so tracing starts after them and stops
// before them: cameras released at unload write nothing into a closed file.
//
// A detach because the process ends is not an unload: the other threads are gone already,
// perhaps inside the library with a lock held, so nothing is stopped, released or closed
// (the static objects see the same and do likewise). The system takes back the memory,
// the handles, the trace file and the readers' "in use" mutexes.
#include <windows.h>

#include "common/process_end.h"
#include "common/unloading.h"
#include "trace/trace.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        rv::TraceStart(module);
        break;
    case DLL_PROCESS_DETACH:
        rv::MarkUnloading();
        if (reserved) {
            rv::MarkProcessEnding();
            break;
        }
        rv::TraceStop();
        break;
    default:
        break;
    }
    // Tracing never keeps the library from loading.
    return TRUE;
}
