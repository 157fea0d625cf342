#include "dshow/sample_plan.h"

#include <algorithm>

namespace rvsim {

SamplePlan PlanSample(const SampleContext &context)
{
    SamplePlan plan;
    plan.length = context.image_size;
    // A hostile reader's every Nth sample is cut in half, runs past its format, or is empty.
    if (context.length != SampleLength::Exact && context.length_every > 0 &&
        context.sequence % static_cast<std::uint32_t>(context.length_every) == 0) {
        switch (context.length) {
        case SampleLength::Short: plan.length = context.image_size / 2; break;
        case SampleLength::Long:
            plan.length = std::min<LONG>(context.image_size + kLongSampleExtraBytes, context.buffer_size);
            break;
        case SampleLength::Zero: plan.length = 0; break;
        case SampleLength::Exact: break;
        }
    }
    plan.discontinuity = context.first_after_run;
    REFERENCE_TIME now = 0;
    if (context.clock && SUCCEEDED(context.clock->GetTime(&now))) {
        plan.stamped = true;
        plan.start = now - context.stream_start;
        plan.end = plan.start + (context.period > 0 ? context.period : 1);
    }
    return plan;
}

}  // namespace rvsim
