#include "dshow/frame_stream.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "dshow/frame_pattern.h"
#include "dshow/media_sample.h"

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

bool FrameStream::Start(Setup setup, bool running)
{
    Stop();
    try {
        auto control = std::make_shared<Control>();
        control->wake.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        control->finished.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!control->wake || !control->finished)
            return false;
        control->running = running;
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

void FrameStream::SetRunning(bool running)
{
    if (!control_)
        return;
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

void FrameStream::Loop(const std::shared_ptr<Control> &control, Setup setup)
{
    std::unique_ptr<FramePattern> pattern;
    rv::ComPtr<MediaSample> sample;
    try {
        pattern = std::make_unique<FramePattern>(setup.reader, setup.width, setup.height, setup.image_size);
        auto *raw = new MediaSample(setup.image_size);
        raw->AddRef();
        sample = rv::ComPtr<MediaSample>::Attach(raw);
    } catch (...) {
        return;  // no memory for the frames: the stream stays silent
    }

    const auto period = setup.fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / setup.fps))
                                      : Clock::duration::zero();
    const REFERENCE_TIME period_100ns = setup.fps > 0 ? 10000000 / setup.fps : 0;
    std::uint32_t sequence = 0;
    auto next = Clock::now();
    auto started = next;

    while (!control->stop) {
        if (!control->running || (setup.device_lost && *setup.device_lost)) {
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

        if (++sequence == 1)
            started = Clock::now();
        const bool touched = setup.reader->SensorRead(kFingerRegister) != 0;
        BYTE *data = sample->Data();
        pattern->Fill(data, touched, Clock::now() - started);
        StampSequence(data, setup.image_size, sequence);
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(sequence - 1) * period_100ns;
        REFERENCE_TIME end = start + period_100ns;
        sample->SetTime(&start, &end);
        sample->SetActualDataLength(setup.image_size);
        if (setup.downstream) {
            ++setup.reader->frames_delivered;
            setup.downstream->Receive(sample.Get());
        }
    }
}

}  // namespace rvsim
