/*
 * Times extension-unit reads and turns their failures into sentences. MeasureXuLatency passes each
 * result through JudgeXu, which catches what CheckXu throws, and stops at the first failure.
 */
#include "xu_probe.h"

#include <algorithm>

#include "failures.h"
#include "stopwatch.h"

namespace rvcap {

XuAnswer JudgeXu(int result)
{
    XuAnswer answer;
    try {
        answer.value = CheckXu(result);
    } catch (const Failure &failure) {
        answer.failure = failure.Sentence();
    }
    return answer;
}

double XuLatency::MedianMs() const
{
    if (round_trips_ms.empty())
        return 0;
    // Sorts a copy, since round_trips_ms keeps the order of the reads.
    std::vector<double> sorted = round_trips_ms;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    // An even count takes the mean of the middle two: 1, 2, 4, 9 gives 3.
    return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

double XuLatency::WorstMs() const
{
    return round_trips_ms.empty() ? 0 : *std::max_element(round_trips_ms.begin(), round_trips_ms.end());
}

XuLatency MeasureXuLatency(camera *cam, int reg, unsigned reads)
{
    XuLatency latency;
    for (unsigned i = 0; i < reads; ++i) {
        Stopwatch watch;
        const XuAnswer answer = JudgeXu(camera_xu_sensor_read(cam, reg));
        const double elapsed = watch.Milliseconds();
        if (!answer.Ok()) {
            latency.failure = answer.failure;
            // Kept apart so that a timeout does not distort the median or the worst time.
            latency.failed_after_ms = elapsed;
            break;
        }
        latency.round_trips_ms.push_back(elapsed);
    }
    return latency;
}

}  // namespace rvcap
