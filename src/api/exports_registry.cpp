// Exports without a handle: the user count and the registry.
#include "api/globals.h"
#include "api/loader_lock_refusal.h"
#include "discovery/device_enumerator.h"
#include "rvuvc.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

extern "C" {

void WINAPI camera_init(void)
{
    rv::CTraceScope scope(rv::trace_text::exports::kInit, 0);
    try {
        rv::CAutoLock lock(rv::g_initLock);
        ++rv::g_initCount;
    } catch (...) {
    }
}

void WINAPI camera_cleanup(void)
{
    rv::CTraceScope scope(rv::trace_text::exports::kCleanup, 0);
    // The last user's cleanup releases cameras, which stops their threads.
    if (rv::RefusedUnderLoaderLock(scope))
        return;
    rv::g_initLock.Lock();
    try {
        if (--rv::g_initCount == 0)
            rv::g_cameraMap.Clear();
    } catch (...) {
        // Whatever a camera's release raised stays here; the lock is still left below.
    }
    if (rv::g_initCount < 0)
        rv::g_initCount = 0;
    rv::g_initLock.Unlock();
}

void WINAPI camera_device_enumerate(const camera_device_filter *filter, unsigned int filter_count)
{
    rv::CTraceScope scope(rv::trace_text::exports::kDeviceEnumerate, 0);
    // The merge releases the cameras of readers no longer found, open ones among them.
    if (rv::RefusedUnderLoaderLock(scope))
        return;
    try {
        rv::EnumerateDevices(filter, filter_count, rv::g_cameraMap, scope);
    } catch (...) {
    }
}

int WINAPI camera_device_count(void)
{
    rv::CTraceScope scope(rv::trace_text::exports::kDeviceCount, 0);
    return rv::g_cameraMap.Count();
}

camera *WINAPI camera_get_by_index(int index)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetByIndex, 0);
    return rv::g_cameraMap.GetByIndex(index);
}

camera *WINAPI camera_get_by_vid_pid(unsigned short vid, unsigned short pid)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetByVidPid, 0);
    return rv::g_cameraMap.GetByVendorProduct(vid, pid);
}

}  // extern "C"
