#include "api/calls_in_flight.h"

#include "api/globals.h"

namespace rv {

namespace {

volatile LONG calls_in_flight = 0;

}  // namespace

CCallInFlight::CCallInFlight() { InterlockedIncrement(&calls_in_flight); }

CCallInFlight::~CCallInFlight() { InterlockedDecrement(&calls_in_flight); }

bool EndCallsInFlight(DWORD timeout_ms)
{
    g_cameraMap.Clear();
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (InterlockedCompareExchange(&calls_in_flight, 0, 0) != 0) {
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(1);
    }
    return true;
}

}  // namespace rv
