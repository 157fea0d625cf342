#include "dshow/frame_stream.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "dshow/frame_pattern.h"
#include "dshow/sample_plan.h"

namespace rvsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kFingerRegister = 0xF000;

}  // namespace

struct FrameStream::Launch {
    std::shared_ptr<Control> control;
    Setup setup;
    HMODULE module = nullptr;
};

bool FrameStream::Start(Setup setup, bool running, REFERENCE_TIME stream_start)
{
    Stop();
    try {
        auto control = std::make_shared<Control>();
        control->wake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        control->finished.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!control->wake || !control->finished)
            return false;
        control->running = running;
        control->stream_start = stream_start;
        control->runs = running ? 1 : 0;
        auto launch = std::make_unique<Launch>(Launch{control, std::move(setup), nullptr});
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&FrameStream::ThreadProc),
                                &launch->module))
            return false;
        const HMODULE module = launch->module;
        HANDLE thread = CreateThread(nullptr, 0, &FrameStream::ThreadProc, launch.get(), 0, &control->thread_id);
        if (!thread) {
            FreeLibrary(module);
            return false;
        }
        launch.release();  // the thread owns it now
        CloseHandle(thread);
        control_ = std::move(control);
        return true;
    } catch (...) {
        return false;
    }
}

void FrameStream::SetRunning(bool running, REFERENCE_TIME stream_start)
{
    if (!control_)
        return;
    if (running) {
        control_->stream_start = stream_start;
        ++control_->runs;
    }
    control_->running = running;
    SetEvent(control_->wake.Get());
}

void FrameStream::Stop()
{
    if (!control_)
        return;
    control_->stop = true;
    SetEvent(control_->wake.Get());
    if (control_->thread_id != GetCurrentThreadId())
        WaitForSingleObject(control_->finished.Get(), INFINITE);
    control_.reset();
}

DWORD WINAPI FrameStream::ThreadProc(void *argument)
{
    std::unique_ptr<Launch> launch(static_cast<Launch *>(argument));
    const HMODULE module = launch->module;
    {
        std::shared_ptr<Control> control = launch->control;
        Loop(control, std::move(launch->setup));
        launch.reset();  // the downstream pin and the reader go before the stop returns
        SetEvent(control->finished.Get());
    }
    FreeLibraryAndExitThread(module, 0);
}

// A hostile reader's one more frame after the stream was told to stop, from a buffer of
// its own: the connection's allocator is decommitted by then.
void FrameStream::SendLateSample(const Setup &setup, std::uint32_t sequence)
{
    rv::CComPtr<IMemAllocator> allocator;
    if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                allocator.PutVoid())))
        return;
    ALLOCATOR_PROPERTIES wanted = {1, setup.image_size, 1, 0}, actual = {};
    rv::CComPtr<IMediaSample> sample;
    BYTE *data = nullptr;
    if (FAILED(allocator->SetProperties(&wanted, &actual)) || FAILED(allocator->Commit()))
        return;
    if (SUCCEEDED(allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0)) && sample &&
        SUCCEEDED(sample->GetPointer(&data)) && data && sample->GetSize() >= setup.image_size) {
        std::memset(data, 0x80, static_cast<std::size_t>(setup.image_size));
        StampSequence(data, setup.image_size, sequence);
        sample->SetActualDataLength(setup.image_size);
        setup.downstream->Receive(sample.Get());
    }
    sample = nullptr;
    allocator->Decommit();
}

void FrameStream::Loop(const std::shared_ptr<Control> &control, Setup setup)
{
    std::unique_ptr<FramePattern> pattern;
    try {
        pattern = std::make_unique<FramePattern>(setup.reader, setup.width, setup.height, setup.image_size);
    } catch (...) {
        return;  // no memory for the frames: the stream stays silent
    }
    if (!setup.downstream || !setup.allocator)
        return;  // an unconnected pin sends nothing
    // A recorded reader sends its recording, as recorded, while the stream has its size:
    // the frames carry whatever the recorded reader put in them, sequence numbers too.
    const std::shared_ptr<const RecordedFrames> &frames = setup.reader->Description().frames;
    const RecordedFrames *recorded =
        frames && frames->Width() == setup.width && frames->Height() == setup.height ? frames.get() : nullptr;

    const auto period = setup.fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / setup.fps))
                                      : Clock::duration::zero();
    const REFERENCE_TIME period_100ns = setup.fps > 0 ? 10000000 / setup.fps : 0;
    std::uint32_t sequence = 0;
    unsigned delivered_run = 0;  // the run whose first sample went out
    unsigned refused_run = 0;    // the run in which downstream refused a sample
    auto next = Clock::now();
    auto started = next;
    int burst_left = 0;

    while (!control->stop) {
        const unsigned run = control->runs;
        if (!control->running || run == refused_run || (setup.device_lost && *setup.device_lost)) {
            WaitForSingleObject(control->wake.Get(), 50);
            next = Clock::now();
            continue;
        }
        if (setup.fps > 0) {
            const auto now = Clock::now();
            if (now < next) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
                WaitForSingleObject(control->wake.Get(), static_cast<DWORD>(wait.count()));
                continue;  // look at stop and running again, then at the clock
            }
            // A late frame is sent at once; a stream that fell far behind does not burst.
            next = (now - next > period) ? now + period : next + period;
        }

        // Waits while every buffer is downstream; a stop decommits the allocator first,
        // which ends the wait.
        LARGE_INTEGER taking, filled, received;
        QueryPerformanceCounter(&taking);
        rv::CComPtr<IMediaSample> sample;
        BYTE *data = nullptr;
        if (FAILED(setup.allocator->GetBuffer(sample.Put(), nullptr, nullptr, 0)) || !sample ||
            FAILED(sample->GetPointer(&data)) || !data || sample->GetSize() < setup.image_size) {
            WaitForSingleObject(control->wake.Get(), 10);
            continue;
        }
        if (++sequence == 1)
            started = Clock::now();
        if (recorded) {
            recorded->Fill(data, setup.image_size, sequence - 1);
        } else {
            const bool touched = setup.reader->SensorRead(kFingerRegister) != 0;
            pattern->Fill(data, touched, Clock::now() - started);
            StampSequence(data, setup.image_size, sequence);
        }

        SampleContext context;
        context.image_size = setup.image_size;
        context.period = period_100ns;
        context.clock = setup.clock.Get();
        context.stream_start = control->stream_start;
        context.sequence = sequence;
        context.first_after_run = run != delivered_run;
        context.buffer_size = sample->GetSize();
        context.length = setup.reader->Description().sample_length;
        context.length_every = setup.reader->Description().sample_length_every;
        const SamplePlan plan = PlanSample(context);
        REFERENCE_TIME start = plan.start, end = plan.end;
        sample->SetActualDataLength(plan.length);
        sample->SetTime(plan.stamped ? &start : nullptr, plan.stamped ? &end : nullptr);
        sample->SetDiscontinuity(plan.discontinuity);
        sample->SetSyncPoint(TRUE);
        delivered_run = run;

        // The loss is looked at again under the gate an unplug closes: a sample filled while
        // the reader was unplugged is dropped, and one already going downstream gets there
        // before the graph hears of the loss, never after.
        std::unique_lock<std::mutex> gate;
        if (setup.delivery_gate)
            gate = std::unique_lock<std::mutex>(*setup.delivery_gate);
        if (setup.device_lost && *setup.device_lost)
            continue;
        ++setup.reader->frames_delivered;
        QueryPerformanceCounter(&filled);
        const HRESULT answer = setup.downstream->Receive(sample.Get());
        QueryPerformanceCounter(&received);
        gate = {};
        setup.reader->fill_ticks += filled.QuadPart - taking.QuadPart;
        setup.reader->receive_ticks += received.QuadPart - filled.QuadPart;
        if (answer != S_OK)
            refused_run = run;

        // A hostile reader follows every tenth frame with a burst of frames at once, or with
        // a gap.
        const ReaderDescription &description = setup.reader->Description();
        if (sequence % 10 == 0) {
            burst_left = description.burst;
            next += std::chrono::milliseconds(description.gap_ms);
        }
        if (burst_left > 0) {
            --burst_left;
            next = Clock::now();
        }
    }
    if (setup.reader->Description().late_sample && delivered_run != 0)
        SendLateSample(setup, sequence + 1);
}

}  // namespace rvsim
