#pragma once
// The streaming thread of a capture filter that is paused or running: while running, one
// sample per frame period (as fast as delivery allows at fps 0), taken from the
// connection's allocator and handed to the connected input pin with Receive. An answer
// other than S_OK ends delivery until the next run, as DirectShow sources do.
// The thread owns what it uses, so it may outlive the filter that started it: a stop
// asked for on the streaming thread itself (a downstream release that ends the graph)
// lets the thread run out instead of waiting for itself. The thread holds a reference on
// this module and Stop waits for the end of its work, not for the thread's exit: a stop
// during DLL unload (under the loader lock, where no thread can exit) still returns, and
// the thread's last instructions never run in unloaded code.
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "common/com_ptr.h"
#include "common/unique_handle.h"
#include "machine/machine.h"

namespace rvsim {

class FrameStream {
public:
    struct Setup {
        std::shared_ptr<Reader> reader;
        int width = 0;
        int height = 0;
        LONG image_size = 0;
        int fps = 0;
        rv::CComPtr<IMemInputPin> downstream;  // null: an unconnected pin sends nothing
        rv::CComPtr<IMemAllocator> allocator;  // committed while the stream exists
        rv::CComPtr<IReferenceClock> clock;    // null: samples go without time stamps
        std::shared_ptr<std::atomic<bool>> device_lost;
        std::shared_ptr<std::mutex> delivery_gate;   // held across a Receive; an unplug takes it
    };

    FrameStream() = default;
    ~FrameStream() { Stop(); }
    FrameStream(const FrameStream &) = delete;
    FrameStream &operator=(const FrameStream &) = delete;

    // Starts the thread; frames flow while running is set. stream_start is the reference
    // time of stream time zero of the run.
    bool Start(Setup setup, bool running, REFERENCE_TIME stream_start);
    void SetRunning(bool running, REFERENCE_TIME stream_start);
    // Ends the thread's work and waits for it, unless called on the thread itself.
    void Stop();

private:
    struct Control {
        std::atomic<bool> stop{false};
        std::atomic<bool> running{false};
        std::atomic<REFERENCE_TIME> stream_start{0};
        std::atomic<unsigned> runs{0};  // transitions to running so far
        rv::CUniqueHandle wake;
        rv::CUniqueHandle finished;  // set when the thread has done its last work
        DWORD thread_id = 0;
    };
    struct Launch;
    static DWORD WINAPI ThreadProc(void *launch);
    static void Loop(const std::shared_ptr<Control> &control, Setup setup);
    static void SendLateSample(const Setup &setup, std::uint32_t sequence);

    std::shared_ptr<Control> control_;
};

}  // namespace rvsim
