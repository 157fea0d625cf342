// The simulated finger: the master print a finger's first placement computes, and the
// per-frame rendering of an impression, which must leave a 30 fps stream of 640x480
// frames its rate on one core.
#include <cstring>
#include <vector>

#include "print/impression.h"
#include "print/master_print.h"
#include "rows.h"

namespace bench {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// One frame's budget in nanoseconds, about 33.3 ms. ImpressionFrameRow fails its check when the
// grey copy and the rendering together take longer.
constexpr double kFramePeriodNs = 1e9 / 30;

}  // namespace

Row MasterPrintRow(const Settings &settings)
{
    Row row;
    row.name = "master print: one finger generated (fields, Gabor growth, minutiae)";
    row.floor_name = "-";
    row.judgement = Judgement::Absolute;
    // A few hundred milliseconds each: a handful of runs is enough for a median.
    Settings few = settings;
    // Five is a ceiling only: 20 configured runs become 5, while 3 stay 3. The copy leaves the
    // caller's settings as they are.
    few.runs = settings.runs < 5 ? settings.runs : 5;
    // Declared outside the lambda, so the count carries on from one run to the next and no finger
    // is generated twice in this row.
    std::uint32_t seed = 1;
    row.measured.path = Measure(few, 1, [&](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i)
            Keep(rvsim::print::GenerateMasterPrint({seed++, rvsim::print::FingerClass::Whorl})->minutiae.size());
    });
    row.notes.push_back(Format("master print %.0f ms per finger, once per finger and process (cached)",
                               row.measured.path.median / 1e6));
    return row;
}

Row ImpressionFrameRow(const Settings &settings)
{
    Row row;
    row.name = "impression frame: 640x480 Y plane of a resting finger";
    row.floor_name = "memcpy of the frame";
    row.judgement = Judgement::Absolute;
    const auto master = rvsim::print::CachedMasterPrint({0x5EED, rvsim::print::FingerClass::LeftLoop});
    const auto profile = rvsim::print::SettingsForProfile(rvsim::print::ImpressionProfile::Default,
                                                          rvsim::print::SensorKind::Optical);
    rvsim::print::ImpressionRenderer renderer(master, profile, kWidth, kHeight);
    // Two bytes per pixel: 1280 bytes a row and 614400 for the frame, so the floor copies the
    // whole frame and not just its Y samples.
    const std::size_t stride = kWidth * 2;
    std::vector<BYTE> frame(stride * kHeight, 0x80), grey(stride * kHeight, 0x80);

    Settings few = settings;
    few.runs = settings.runs < 5 ? settings.runs : 5;
    // A temporary renderer is built and dropped in each iteration, which times the constructor
    // alone. The renderer used below is a separate object.
    const Stats surface = Measure(few, 1, [&](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i)
            rvsim::print::ImpressionRenderer(master, profile, kWidth, kHeight);
    });
    // Begin is timed before the Render loop, so the frames rendered there already have a placement
    // to draw. Placement numbers start at 1 again in each run.
    const Stats begin = Measure(settings, Scaled(settings, 5), [&](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i)
            renderer.Begin(rvsim::print::ImpressionFor(master->spec, profile, static_cast<int>(i) + 1));
    });
    std::uint32_t number = 0;
    // Path and floor write to the same buffer, but the path does not restore the grey between
    // frames. The copy is therefore missing from the path's time and has to be added below.
    row.measured = Compare(
        settings, Scaled(settings, 50),
        [&](std::int64_t n) {
            for (std::int64_t i = 0; i < n; ++i)
                renderer.Render(frame.data(), stride, 1.0, ++number);
            Barrier();
        },
        [&](std::int64_t n) {
            for (std::int64_t i = 0; i < n; ++i)
                std::memcpy(frame.data(), grey.data(), frame.size());
            Barrier();
        });
    // A frame of the stream is the grey copy plus the rendering; a placement adds its
    // geometry once.
    const double frame_ns = row.measured.path.median + row.measured.floor.median;
    // The verdict rests on the two medians. A render of 9.9 ms and a copy of 0.1 ms make 10 ms,
    // reported as 30 % of one core; above 33.3 ms the row fails.
    row.check_failed = frame_ns > kFramePeriodNs;
    row.notes.push_back(Format("impression frame %.2f ms (render %.2f + copy %.2f) = %.0f %% of one core at 30 fps%s",
                               frame_ns / 1e6, row.measured.path.median / 1e6, row.measured.floor.median / 1e6,
                               100 * frame_ns / kFramePeriodNs, row.check_failed ? ": OVER the frame period" : ""));
    row.notes.push_back(Format("impression geometry %.2f ms once per placement", begin.median / 1e6));
    row.notes.push_back(Format("sensor surface and skin %.2f ms once per stream (its first frame)", surface.median / 1e6));
    return row;
}

}  // namespace bench
