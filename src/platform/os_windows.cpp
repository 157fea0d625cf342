// The product's seam: straight to the operating system.
#include "platform/os.h"

namespace rv::os {

#define RV_OS_CALL(result, name, params, args) \
    result name params { return ::name args; }
#include "platform/os_calls.inc"
#undef RV_OS_CALL

}  // namespace rv::os
