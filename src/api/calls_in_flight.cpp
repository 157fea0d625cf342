/*
 * Keeps one count of live CCallInFlight objects, which EndCallsInFlight polls until it reaches
 * zero, after clearing the camera registry.
 */
#include "api/calls_in_flight.h"

#include "api/globals.h"

namespace rv {

namespace {

volatile LONG g_callsInFlight = 0;

}  // namespace

CCallInFlight::CCallInFlight() { InterlockedIncrement(&g_callsInFlight); }

CCallInFlight::~CCallInFlight() { InterlockedDecrement(&g_callsInFlight); }

bool EndCallsInFlight(DWORD timeout_ms)
{
    g_cameraMap.Clear();
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    // Exchanging 0 for 0 only reads the count atomically.
    while (InterlockedCompareExchange(&g_callsInFlight, 0, 0) != 0) {
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(1);
    }
    return true;
}

}  // namespace rv
