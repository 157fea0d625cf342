// The capture pipeline: delivery of one sample into the frame queue, the hand-off of a
// queued frame to a waiting caller, and the throughput of the whole pipeline.
#include <cstring>
#include <vector>

#include "alloc_counter.h"
#include "floors.h"
#include "graph_steps.h"
#include "machine/machine.h"
#include "rows.h"
#include "rvsim.h"
#include "rvuvc.h"

namespace bench {

const char kBenchReader[] =
    "[reader]\n"
    "fps = 0\n"
    "xu = immediate\n"
    "sensor.0010 = 5A\n";

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr unsigned kBuffers = 3;

// Takes every frame still queued, so a row starts from empty queues.
void Drain(camera *handle)
{
    void *buffer = nullptr;
    while (camera_get_image(handle, 0, &buffer) > 0)
        camera_put_image(handle, buffer);
}

// A camera with its buffers allocated by StartCapture and its graph stopped again, so
// that the benchmark itself plays the streaming thread and calls AddBuffer.
bool PrepareStoppedCapture(SimCamera &cam, std::string &error)
{
    if (!cam.IsOpen()) {
        error = cam.Error();
        return false;
    }
    if (!cam.SetFormat(kWidth, kHeight)) {
        error = cam.Error();
        return false;
    }
    const int started = camera_start_capture(cam.Handle(), kBuffers);
    if (started != 0) {
        error = Format("camera_start_capture answered %d", started);
        return false;
    }
    const int stopped = camera_stop_capture(cam.Handle());
    if (stopped != 0) {
        error = Format("camera_stop_capture answered %d", stopped);
        return false;
    }
    Drain(cam.Handle());
    return true;
}

std::vector<std::uint8_t> Pattern(std::size_t size, int seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::size_t>(seed));
    return bytes;
}

// One delivery handed over intact: AddBuffer queued the sample and GetImage gives it.
bool DeliveryWorks(camera *cam, const std::vector<std::uint8_t> &sample, std::string &error)
{
    cam->AddBuffer(0.0, const_cast<BYTE *>(sample.data()), static_cast<LONG>(sample.size()));
    void *buffer = nullptr;
    const int length = camera_get_image(cam, 0, &buffer);
    if (length <= 0) {
        error = Format("AddBuffer queued nothing: camera_get_image answered %d", length);
        return false;
    }
    const bool same = static_cast<std::size_t>(length) >= sample.size() &&
                      std::memcmp(buffer, sample.data(), sample.size()) == 0;
    camera_put_image(cam, buffer);
    if (!same)
        error = "the queued frame differs from the delivered sample";
    return same;
}

}  // namespace

Row FrameDeliveryRow(const Settings &settings, SimCamera &sim, double &copy_bytes_per_ns)
{
    Row row;
    row.name = "frame delivery 640x480x16 (AddBuffer)";
    row.judgement = Judgement::RatioAtMost;
    row.target = 1.2;
    const std::size_t frame_bytes = static_cast<std::size_t>(kWidth) * kHeight * 2;
    FrameCopy copy(frame_bytes, kBuffers);
    row.floor_name = Format("memcpy of %zu bytes into %u buffers in turn", frame_bytes, kBuffers);
    const std::int64_t iterations = Scaled(settings, 200);
    auto floor = [&](std::int64_t n) { copy.Run(n); };
    // The copy bandwidth is the pipeline row's limit, whether or not the path can run.
    auto floor_only = [&] {
        row.measured.floor = Measure(settings, iterations, floor);
        copy_bytes_per_ns = static_cast<double>(frame_bytes) / row.measured.floor.median;
        return row;
    };

    if (!PrepareStoppedCapture(sim, row.unavailable))
        return floor_only();
    camera *cam = sim.Handle();
    camera_format applied = {};
    if (camera_get_format(cam, &applied) != 0 || static_cast<std::size_t>(applied.image_size) != frame_bytes) {
        row.unavailable = Format("the frames are %d bytes after setting 640x480", applied.image_size);
        return floor_only();
    }
    const std::vector<std::uint8_t> sample = Pattern(frame_bytes, 1);
    if (!DeliveryWorks(cam, sample, row.unavailable))
        return floor_only();
    BYTE *data = const_cast<BYTE *>(sample.data());
    const LONG length = static_cast<LONG>(frame_bytes);

    // With no caller taking frames, each delivery recycles the oldest queued buffer: the
    // steady state of a stream whose host falls behind.
    row.measured = Compare(
        settings, iterations,
        [&](std::int64_t n) {
            for (std::int64_t i = 0; i < n; ++i)
                cam->AddBuffer(0.0, data, length);
        },
        floor);
    copy_bytes_per_ns = static_cast<double>(frame_bytes) / row.measured.floor.median;
    row.notes.push_back(Format("copy bandwidth %.2f GB/s", copy_bytes_per_ns));
    // What the path adds to the copy besides the lock: setting the frame event, which
    // under Wine is a round trip to the wineserver.
    {
        rv::CUniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        const Stats signal = Measure(settings, Scaled(settings, 2000), [&](std::int64_t n) {
            for (std::int64_t i = 0; i < n; ++i)
                SetEvent(event.Get());
        });
        row.notes.push_back(Format("SetEvent alone %.0f ns/op; path / (memcpy + SetEvent) = %.2f", signal.median,
                                   row.measured.path.median / (row.measured.floor.median + signal.median)));
    }

    // Allocations on the delivery path, both ways a buffer is found: recycling the oldest
    // queued frame, and taking a free buffer a caller has given back.
    if (!AllocationCounterWorks()) {
        row.check_failed = true;
        row.notes.push_back("allocation check FAILED: the counter does not see a known allocation");
        return row;
    }
    Drain(cam);
    const int deliveries = 1000;
    long recycling = 0;
    long free_buffer = 0;
    {
        AllocationWindow window;
        for (int i = 0; i < deliveries; ++i)
            cam->AddBuffer(0.0, data, length);
        recycling = window.Count();
    }
    Drain(cam);
    {
        AllocationWindow window;
        for (int i = 0; i < deliveries; ++i) {
            cam->AddBuffer(0.0, data, length);
            window.Pause();
            void *buffer = nullptr;
            if (camera_get_image(cam, 0, &buffer) > 0)
                camera_put_image(cam, buffer);
            window.Resume();
        }
        free_buffer = window.Count();
    }
    row.check_failed = recycling != 0 || free_buffer != 0;
    row.notes.push_back(Format("heap allocations on the delivery path: %ld in %d deliveries recycling the oldest "
                               "frame, %ld in %d deliveries into a free buffer%s",
                               recycling, deliveries, free_buffer, deliveries,
                               row.check_failed ? "  -> FAIL: the delivery path must allocate nothing" : ""));
    return row;
}

namespace {

// Plays the streaming thread: delivers one sample of the frame size each time it is
// asked (the queue takes only whole frames).
class Deliverer {
public:
    Deliverer(camera *cam, std::size_t frame_bytes)
        : cam_(cam), ask_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), sample_(Pattern(frame_bytes, 2))
    {
        if (ask_)
            thread_.Reset(CreateThread(nullptr, 0, Loop, this, 0, nullptr));
    }
    ~Deliverer()
    {
        if (!thread_)
            return;
        stop_ = true;
        SetEvent(ask_.Get());
        WaitForSingleObject(thread_.Get(), INFINITE);
    }
    Deliverer(const Deliverer &) = delete;
    Deliverer &operator=(const Deliverer &) = delete;

    bool Ok() const { return static_cast<bool>(thread_); }
    void Ask() { SetEvent(ask_.Get()); }

private:
    static DWORD WINAPI Loop(void *context)
    {
        auto *self = static_cast<Deliverer *>(context);
        for (;;) {
            WaitForSingleObject(self->ask_.Get(), INFINITE);
            if (self->stop_)
                return 0;
            self->cam_->AddBuffer(0.0, self->sample_.data(), static_cast<LONG>(self->sample_.size()));
        }
    }

    camera *cam_;
    rv::CUniqueHandle ask_;
    std::vector<std::uint8_t> sample_;
    rv::CUniqueHandle thread_;
    volatile bool stop_ = false;
};

}  // namespace

Row FrameHandOffRow(const Settings &settings, SimCamera &sim)
{
    Row row;
    row.name = "frame hand-off (camera_get_image woken)";
    const std::size_t frame_bytes = static_cast<std::size_t>(kWidth) * kHeight * 2;
    row.floor_name = Format("Win32 event ping-pong between two threads (SetEvent, WaitForSingleObject), the "
                            "answering one copying %zu bytes first",
                            frame_bytes);
    row.judgement = Judgement::RatioAtMost;
    row.target = 2.0;
    EventPingPong ping_pong(frame_bytes);
    if (!ping_pong.Ok()) {
        row.PlatformLacks("cannot start the floor's thread");
        return row;
    }
    // Each operation copies a frame on both sides: fewer of them than a bare ping-pong.
    const std::int64_t iterations = Scaled(settings, 500);
    auto floor = [&](std::int64_t n) { ping_pong.Run(n); };
    auto floor_only = [&] {
        row.measured.floor = Measure(settings, iterations, floor);
        return row;
    };
    if (!PrepareStoppedCapture(sim, row.unavailable))
        return floor_only();
    camera *cam = sim.Handle();
    Deliverer deliverer(cam, frame_bytes);
    if (!deliverer.Ok()) {
        row.PlatformLacks("cannot start the delivering thread");
        return row;
    }
    // One operation: the host asks for a frame and sleeps in camera_get_image; the other
    // thread delivers a 640x480 sample, the camera copies it into a buffer and wakes the
    // host, which takes the buffer and gives it back. The floor copies the same bytes.
    int failure = 0;
    auto hand_off = [&](std::int64_t n) {
        for (std::int64_t i = 0; i < n && failure == 0; ++i) {
            deliverer.Ask();
            void *buffer = nullptr;
            const int length = camera_get_image(cam, 2000, &buffer);
            if (length <= 0) {
                failure = length;
                break;
            }
            camera_put_image(cam, buffer);
            if (static_cast<std::size_t>(length) != frame_bytes) {
                failure = length;
                break;
            }
        }
    };
    hand_off(10);
    if (failure != 0) {
        row.unavailable = Format("camera_get_image answered %d to a delivered frame", failure);
        return floor_only();
    }
    row.measured = Compare(settings, iterations, hand_off, floor);
    if (failure != 0)
        row.unavailable = Format("camera_get_image answered %d during the measurement", failure);
    return row;
}

Row PipelineRow(const Settings &settings, SimCamera &sim, double copy_bytes_per_ns, double delivery_ns)
{
    Row row;
    row.name = "pipeline throughput 640x480x16, fps = 0";
    row.floor_name = "copy-bandwidth limit: memcpy bandwidth / frame size";
    row.judgement = Judgement::Throughput;
    const double frame_bytes = static_cast<double>(kWidth) * kHeight * 2;
    row.limit_fps = copy_bytes_per_ns * 1e9 / frame_bytes;
    if (!sim.IsOpen()) {
        row.unavailable = sim.Error();
        return row;
    }
    if (copy_bytes_per_ns <= 0) {
        row.unavailable = "no copy bandwidth: the frame delivery row did not run";
        return row;
    }
    camera *cam = sim.Handle();
    if (!sim.SetFormat(kWidth, kHeight)) {
        row.unavailable = sim.Error();
        return row;
    }
    const int started = camera_start_capture(cam, kBuffers);
    if (started != 0) {
        row.unavailable = Format("camera_start_capture answered %d", started);
        return row;
    }
    // Frames the host took, and frames it never saw (newest frames win when it is slow),
    // told by the sequence number in the first four bytes.
    int failure = 0;
    std::uint32_t last_sequence = 0;
    std::int64_t taken = 0;
    std::int64_t skipped = 0;
    auto take = [&](std::int64_t n) {
        for (std::int64_t i = 0; i < n && failure == 0; ++i) {
            void *buffer = nullptr;
            const int length = camera_get_image(cam, 2000, &buffer);
            if (length <= 0) {
                failure = length;
                break;
            }
            std::uint32_t sequence = 0;
            std::memcpy(&sequence, buffer, sizeof sequence);
            if (last_sequence != 0 && sequence > last_sequence + 1)
                skipped += sequence - last_sequence - 1;
            last_sequence = sequence;
            ++taken;
            camera_put_image(cam, buffer);
        }
    };
    take(10);
    const unsigned delivered_before = rvsim_frames_delivered(0);
    rvsim::Reader &reader = *rvsim::Machine::Instance().ReaderAt(0);
    const long long fill_before = reader.fill_ticks, receive_before = reader.receive_ticks;
    const double start = NowNs();
    taken = skipped = 0;
    const Stats per_frame = failure == 0 ? Measure(settings, Scaled(settings, 100), take) : Stats{};
    const double elapsed_s = (NowNs() - start) / 1e9;
    const unsigned delivered = rvsim_frames_delivered(0) - delivered_before;
    const long long fill_ticks = reader.fill_ticks - fill_before, receive_ticks = reader.receive_ticks - receive_before;
    camera_stop_capture(cam);
    Drain(cam);
    if (failure != 0) {
        row.unavailable = Format("camera_get_image answered %d while streaming", failure);
        return row;
    }
    row.fps = 1e9 / per_frame.median;
    row.notes.push_back(Format("median of %d runs; frame time median %.1f us, runs %.1f .. %.1f us", settings.runs,
                               per_frame.median / 1000, per_frame.min / 1000, per_frame.max / 1000));
    row.notes.push_back(Format("simulator delivered %.0f frames/s, host took %.0f frames/s, %lld frames "
                               "overwritten before the host took them",
                               delivered / elapsed_s, static_cast<double>(taken) / elapsed_s,
                               static_cast<long long>(skipped)));
    // Step by step, per frame: the source takes a sample of the connection's allocator
    // and fills it; everything after is the downstream Receive: the Smart Tee's copy into
    // a sample of its own, the grabber and its callback (the camera's delivery, measured
    // alone in the frame delivery row) and the null renderer.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double us_per_tick_frame = delivered ? 1e6 / static_cast<double>(frequency.QuadPart) / delivered : 0;
    const double fill_us = static_cast<double>(fill_ticks) * us_per_tick_frame;
    const double receive_us = static_cast<double>(receive_ticks) * us_per_tick_frame;
    const double delivery_us = delivery_ns / 1000;
    row.notes.push_back(Format("per frame, step by step: source buffer and fill %.1f us; downstream Receive %.1f us, "
                               "of which the camera's delivery %.1f us and the system graph (Smart Tee copy, "
                               "grabber, renderer) %.1f us; one frame's memcpy %.1f us",
                               fill_us, receive_us, delivery_us, receive_us - delivery_us,
                               frame_bytes / copy_bytes_per_ns / 1000));
    for (std::string &note : GraphStepNotes(settings))
        row.notes.push_back(std::move(note));
    return row;
}

}  // namespace bench
