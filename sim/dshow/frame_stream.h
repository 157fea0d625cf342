#pragma once
// The streaming thread of a capture filter that is paused or running: one sample per
// frame period (as fast as delivery allows at fps 0), handed to the connected input pin.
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
        rv::ComPtr<IMemInputPin> downstream;  // null: an unconnected pin sends nothing
        std::shared_ptr<std::atomic<bool>> device_lost;
    };

    FrameStream() = default;
    ~FrameStream() { Stop(); }
    FrameStream(const FrameStream &) = delete;
    FrameStream &operator=(const FrameStream &) = delete;

    // Starts the thread; frames flow while running is set.
    bool Start(Setup setup, bool running);
    void SetRunning(bool running);
    // Ends the thread's work and waits for it, unless called on the thread itself.
    void Stop();

private:
    struct Control {
        std::atomic<bool> stop{false};
        std::atomic<bool> running{false};
        rv::UniqueHandle wake;
        rv::UniqueHandle finished;  // set when the thread has done its last work
        DWORD thread_id = 0;
    };
    struct Launch;
    static DWORD WINAPI ThreadProc(void *launch);
    static void Loop(const std::shared_ptr<Control> &control, Setup setup);

    std::shared_ptr<Control> control_;
};

}  // namespace rvsim
