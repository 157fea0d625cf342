#pragma once
// The device seam: the only calls through which the library reaches devices, with the
// Windows signatures (listed in os_calls.inc). Everything else of Windows is called
// directly. Two implementations exist, chosen at link time: os_windows.cpp forwards to
// the system, os_sim.cpp to the simulated machine.
#include <windows.h>
#include <objbase.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include "platform/cm_notify.h"

namespace rv::os {

#define RV_OS_CALL(result, name, params, args) result name params;
#include "platform/os_calls.inc"
#undef RV_OS_CALL

}  // namespace rv::os
