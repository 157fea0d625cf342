// The simulator variant's seam: every call goes to the simulated machine in rvsim.dll.
#include "platform/os.h"
#include "rvsim.h"
#include "rvsim_seam.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

namespace rv::os {

namespace {

// A description the simulator refused leaves its machine empty; a host that finds no
// reader looks in the trace, so the first device call of the process says why there.
void NoteRefusedDescription()
{
    static LONG noted = 0;
    if (!TraceIsOn() || InterlockedCompareExchange(&noted, 1, 0) != 0)
        return;
    const char *reason = ::rvsim_last_error();
    if (::rvsim_reader_count() != 0 || !reason || !*reason)
        return;
    CTraceScope scope(rv::trace_text::sim::kMachine, 0);
    scope.Message(rv::trace_text::sim::kDescriptionRefused, reason);
}

}  // namespace

#define RV_OS_CALL(result, name, params, args) \
    result name params                         \
    {                                          \
        NoteRefusedDescription();              \
        return ::rvsim_##name args;            \
    }
#include "platform/os_calls.inc"
#undef RV_OS_CALL

}  // namespace rv::os
