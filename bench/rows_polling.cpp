// Frame hand-off while another thread polls the finger register: a 50 fps stream from the
// simulated reader, taken by a host thread, while a second thread reads the register over
// a unit whose transfers take 20 ms each. The row compares the worst gap between two
// frames with the stream's frame period; the median gap is in the notes.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "rows.h"
#include "rvuvc.h"

namespace bench {

namespace {

constexpr int kFps = 50;
constexpr double kPeriodNs = 1e9 / kFps;

const char kPollingReader[] =
    "[reader]\n"
    "fps = 50\n"
    "xu = pending\n"
    "xu_latency_ms = 20\n";

// Takes frames for duration_ns and collects the gaps between them; false when the stream
// stopped or gave too few frames to judge.
bool TakeFrames(camera *cam, double duration_ns, std::vector<double> &gaps)
{
    gaps.reserve(static_cast<std::size_t>(duration_ns / kPeriodNs) + 16);
    const double start = NowNs();
    double last = 0;
    while (NowNs() - start < duration_ns) {
        void *buffer = nullptr;
        if (camera_get_image(cam, 2000, &buffer) <= 0)
            return false;
        const double now = NowNs();
        if (last != 0)
            gaps.push_back(now - last);
        last = now;
        camera_put_image(cam, buffer);
    }
    return gaps.size() >= 10;
}

}  // namespace

Row FrameHandOffUnderPollingRow(const Settings &settings)
{
    Row row;
    row.name = "frame hand-off at 50 fps while the finger register is polled (20 ms transfers)";
    row.floor_name = "the stream's frame period, 20 ms; path: the longest gap between two frames";
    row.judgement = Judgement::WorstAtMost;
    row.target = 1.5;
    row.measured.floor = Stats{kPeriodNs, kPeriodNs, kPeriodNs};

    SimCamera sim;
    if (!sim.Open(kPollingReader)) {
        row.unavailable = sim.Error();
        return row;
    }
    if (!sim.SetFormat(640, 480)) {
        row.unavailable = sim.Error();
        return row;
    }
    camera *cam = sim.Handle();
    if (camera_start_capture(cam, 3) != CAMERA_OK) {
        row.unavailable = "camera_start_capture failed";
        return row;
    }

    // The stream alone first: the worst gap the source and the system graph leave by
    // themselves, so that what the polling adds can be told apart.
    std::vector<double> alone;
    if (!TakeFrames(cam, 3e9 * std::min(settings.scale, 1.0), alone)) {
        row.unavailable = Format("the stream stopped: %zu frames taken", alone.size() + 1);
        return row;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> polls{0}, poll_failures{0};
    std::thread poller([&] {
        while (!stop.load()) {
            poll_failures += camera_xu_get_finger(cam) < 0;
            ++polls;
        }
    });
    // Ten seconds at full scale.
    std::vector<double> gaps;
    const bool streamed = TakeFrames(cam, 10e9 * std::min(settings.scale, 1.0), gaps);
    stop.store(true);
    poller.join();
    camera_stop_capture(cam);

    if (!streamed) {
        row.unavailable = Format("the stream stopped: %zu frames taken", gaps.size() + 1);
        return row;
    }
    std::sort(gaps.begin(), gaps.end());
    std::sort(alone.begin(), alone.end());
    row.measured.path = Stats{gaps[gaps.size() / 2], gaps.front(), gaps.back()};
    row.notes.push_back(Format("without polling, gap ms: median %.2f, worst %.2f, over %zu frames",
                               alone[alone.size() / 2] / 1e6, alone.back() / 1e6, alone.size() + 1));
    row.notes.push_back(Format("gap between frames, ms: median %.2f, worst %.2f, over %zu frames; %d register reads"
                               " (%d failed)",
                               row.measured.path.median / 1e6, row.measured.path.max / 1e6, gaps.size() + 1,
                               polls.load(), poll_failures.load()));
    return row;
}

}  // namespace bench
