#pragma once
/* The simulated machine's side of the device seam: the same calls as the system's, with
 * the same signatures, answered over the simulated readers and exported by rvsim.dll as
 * rvsim_<name>. Only the simulator variant of rvuvc.dll links against these. */
#include <windows.h>
#include <objbase.h>
#include <cfgmgr32.h>
#include <setupapi.h>

#include "platform/cm_notify.h"

extern "C" {

#define RV_OS_CALL(result, name, params, args) result WINAPI rvsim_##name params;
#include "platform/os_calls.inc"
#undef RV_OS_CALL

}
