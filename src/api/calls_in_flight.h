#pragma once
// The export calls that are running on a camera, counted so that the library's unload can
// end their waits and let them leave before its code goes away.
#include <windows.h>

namespace rv {

// Counts one call for its lifetime.
class CCallInFlight {
public:
    CCallInFlight();
    ~CCallInFlight();
    CCallInFlight(const CCallInFlight &) = delete;
    CCallInFlight &operator=(const CCallInFlight &) = delete;
};

// At unload (never at process end): the registry lets every camera go, which ends every
// wait for a frame, and the calls still running are given up to timeout_ms to leave.
// True when none is left.
bool EndCallsInFlight(DWORD timeout_ms);

}  // namespace rv
