#pragma once
// Exports that must start or end a thread (a graph's streaming thread, a camera's worker)
// or may release a camera that has them cannot do so inside the loader lock, where they
// would wait for good: called from a DllMain, they refuse at once, change nothing, and say
// why in the trace.
#include "common/loader_lock.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

namespace rv {

inline bool RefusedUnderLoaderLock(CTraceScope &scope)
{
    if (!CallerHoldsLoaderLock())
        return false;
    scope.Error(rv::trace_text::exports::kRefusedUnderLoaderLock, -1);
    return true;
}

}  // namespace rv
