// The simulator variant's seam: every call goes to the simulated machine in rvsim.dll.
#include "platform/os.h"
#include "rvsim_seam.h"

namespace rv::os {

#define RV_OS_CALL(result, name, params, args) \
    result name params { return ::rvsim_##name args; }
#include "platform/os_calls.inc"
#undef RV_OS_CALL

}  // namespace rv::os
