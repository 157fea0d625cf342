#pragma once
// Runs one fuzz case in this process: the machine described, the program's threads started
// together, every call announced to the soak's watchdog with its bound and its answer
// checked against what the export documents. Failures are collected, not thrown.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <functional>
#include <future>
#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "fuzz_case.h"
#include "soak_model.h"
#include "support/host_library.h"
#include "watchdog.h"

namespace fuzz {

class CaseRunner {
public:
    // Called by a program's exit step just before it ends the process.
    std::function<void()> before_exit;

    // Adds a watch per thread to `watchdog` (before it starts) and lists them in `watches`.
    CaseRunner(const Case &c, const rvtest::RvuvcApi &api, const rvtest::RvsimApi &sim, soak::Watchdog &watchdog,
               std::vector<soak::CallWatch *> &watches);

    // Describes the machine afresh and runs the program once; afterwards every frame is
    // given back, every reader plugged in and closed, and every user cleaned up.
    bool Round();

    void Fail(const char *format, ...) __attribute__((format(printf, 2, 3)));
    std::vector<std::string> Failures();
    unsigned long long Calls() const { return calls_.load(); }
    // What the calls achieved, so that a run shows it reached the library's depths: opens
    // that succeeded, frames handed out, extension-unit transfers that succeeded.
    struct Reached {
        std::atomic<unsigned long long> opened{0};
        std::atomic<unsigned long long> frames{0};
        std::atomic<unsigned long long> xu{0};
    };
    const Reached &Depth() const { return reached_; }

private:
    struct HeldFrame {
        camera *handle;
        void *buffer;
        int length;
    };
    struct Thread {
        int index = 0;
        soak::CallWatch *watch = nullptr;
        std::vector<HeldFrame> held;
    };

    void RunThread(Thread &thread);
    void RunStep(Thread &thread, const Step &step);
    void RunRegistryStep(Thread &thread, const Step &step);
    void RunStreamStep(Thread &thread, const Step &step, camera *handle);
    void RunFrameStep(Thread &thread, const Step &step, camera *handle);
    void RunFormatStep(Thread &thread, const Step &step, camera *handle);
    void RunXuStep(Thread &thread, const Step &step, camera *handle);
    void RunIdentityStep(Thread &thread, const Step &step, camera *handle);
    void RunEntryPointStep(Thread &thread, const Step &step, camera *handle);
    void Tidy(Thread &thread);
    // Gives a held frame back to the camera that lent it.
    void GiveBack(Thread &thread, const HeldFrame &frame);
    // With RVFUZZ_VERBOSE set, every call and its answer is printed as it returns.
    void Note(const Thread &thread, const char *name, const camera *handle, long long detail, long long result);

    // The handle a step's token names, and remembers every registered one it sees.
    camera *Resolve(Thread &thread, const std::string &token);
    void Remember(camera *handle);

    template <class Fn>
    auto Call(Thread &thread, const char *name, const camera *handle, long long detail, DWORD bound_ms, Fn &&fn)
    {
        thread.watch->Begin(name, handle, detail, bound_ms);
        auto result = fn();
        thread.watch->End();
        calls_.fetch_add(1, std::memory_order_relaxed);
        if (verbose_) {
            if constexpr (std::is_pointer_v<decltype(result)>)
                Note(thread, name, handle, detail, static_cast<long long>(reinterpret_cast<std::uintptr_t>(result)));
            else
                Note(thread, name, handle, detail, static_cast<long long>(result));
        }
        return result;
    }

    const Case &case_;
    const rvtest::RvuvcApi &api_;
    const rvtest::RvsimApi &sim_;
    std::vector<soak::CallWatch *> &watches_;
    soak::OpWindow registry_;   // calls that may take cameras out of the registry
    std::atomic<unsigned long long> calls_{0};
    Reached reached_;
    bool crossed_replies_ = false;   // a reader answers for the other selector
    bool odd_image_sizes_ = false;   // a reader's image sizes disagree with their dimensions
    bool verbose_ = GetEnvironmentVariableA("RVFUZZ_VERBOSE", nullptr, 0) != 0;
    std::promise<void> open_gate_;
    std::shared_future<void> gate_;
    std::atomic<int> inits_{0};
    std::mutex mutex_;
    std::vector<camera *> seen_;
    std::vector<std::string> failures_;
};

}  // namespace fuzz
