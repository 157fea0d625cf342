// The extension-unit round trip: a sensor register read through the worker thread and an
// extension unit that answers inside the call, against the bare APC round trip the
// design's request path is built on.
#include "floors.h"
#include "rows.h"
#include "rvsim.h"
#include "rvuvc.h"

namespace bench {

namespace {

// The kernel objects a read makes beyond the floor's two APCs, each timed alone: under
// Wine every one of them is a round trip to the wineserver.
void AddKernelObjectCosts(const Settings &settings, Row &row)
{
    const std::int64_t n = Scaled(settings, 2000);
    const Stats event = Measure(settings, n, [](std::int64_t k) {
        for (std::int64_t i = 0; i < k; ++i)
            CloseHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    });
    const DWORD self = GetCurrentThreadId();
    const Stats thread = Measure(settings, n, [self](std::int64_t k) {
        for (std::int64_t i = 0; i < k; ++i)
            CloseHandle(OpenThread(MAXIMUM_ALLOWED, FALSE, self));
    });
    row.notes.push_back(Format("alone, ns/op medians: CreateEventW + CloseHandle %.0f, OpenThread + CloseHandle %.0f",
                               event.median, thread.median));
}

}  // namespace

Row XuRoundTripRow(const Settings &settings, SimCamera &sim)
{
    Row row;
    row.name = "extension-unit round trip (camera_xu_sensor_read)";
    row.floor_name = "QueueUserAPC to a worker in an alertable sleep, which queues one back";
    row.judgement = Judgement::RatioAtMost;
    row.target = 2.0;
    ApcRoundTrip apc;
    if (!apc.Ok()) {
        row.PlatformLacks("cannot start the floor's worker thread");
        return row;
    }
    const std::int64_t iterations = Scaled(settings, 2000);
    auto floor = [&](std::int64_t n) { apc.Run(n); };
    auto floor_only = [&] {
        row.measured.floor = Measure(settings, iterations, floor);
        return row;
    };
    if (!sim.IsOpen()) {
        row.unavailable = sim.Error();
        return floor_only();
    }
    camera *cam = sim.Handle();
    const int requests_before = rvsim_xu_request_count(0);
    const int value = camera_xu_sensor_read(cam, kProbeRegister);
    if (value != kProbeValue) {
        row.unavailable = Format("camera_xu_sensor_read of register %04X answered 0x%08X, not 0x%02X",
                                 kProbeRegister, static_cast<unsigned>(value), kProbeValue);
        return floor_only();
    }
    if (rvsim_xu_request_count(0) <= requests_before) {
        row.unavailable = "camera_xu_sensor_read answered without asking the extension unit";
        return floor_only();
    }
    int wrong = 0;
    row.measured = Compare(
        settings, iterations,
        [&](std::int64_t n) {
            // A unit that stops answering costs the caller's 2000 ms wait per read: stop at
            // the first wrong answer.
            for (std::int64_t i = 0; i < n && wrong == 0; ++i)
                wrong = camera_xu_sensor_read(cam, kProbeRegister) != kProbeValue;
        },
        floor);
    if (wrong != 0) {
        row.unavailable = "a read answered a wrong value during the measurement";
        return row;
    }
    AddKernelObjectCosts(settings, row);
    return row;
}

}  // namespace bench
