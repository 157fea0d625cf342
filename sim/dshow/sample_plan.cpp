/*
 * Turns the clock's reading into stream time: a reading of 1500 with a stream start of 1000 starts
 * the sample at 500.
 */
#include "dshow/sample_plan.h"

namespace rvsim {

SamplePlan PlanSample(const SampleContext &context)
{
    SamplePlan plan;
    plan.length = context.image_size;
    plan.discontinuity = context.first_after_run;
    REFERENCE_TIME now = 0;
    if (context.clock && SUCCEEDED(context.clock->GetTime(&now))) {
        plan.stamped = true;
        plan.start = now - context.stream_start;
        // Without a period the sample still ends one unit after its start.
        plan.end = plan.start + (context.period > 0 ? context.period : 1);
    }
    return plan;
}

}  // namespace rvsim
