// The simulator's last act at unload: constructed before its other static objects and so
// destroyed after them, this gives the C++ runtime's emergency pool back.
#include "common/runtime_pool.h"

namespace {

struct CRuntimePoolRelease {
    CRuntimePoolRelease() = default;
    ~CRuntimePoolRelease() { rv::FreeRuntimePool(); }
};
__attribute__((init_priority(101))) CRuntimePoolRelease runtime_pool_release;

}  // namespace
