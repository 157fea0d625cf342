#pragma once
// Every call the soak makes is announced to its thread's CallWatch with the longest time it
// may take. A watchdog thread looks at all of them; a call past its bound is a hang: the
// watchdog prints which thread is stuck in which call (and what every other thread is
// doing), prints the summary so far, and ends the process with a failure code, so a
// deadlock is reported instead of waited for.
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rvuvc.h"

namespace soak {

class CallWatch {
public:
    explicit CallWatch(std::string thread_name) : thread_name_(std::move(thread_name)) {}

    void Begin(const char *call, const camera *handle, long long detail, DWORD bound_ms)
    {
        handle_.store(handle, std::memory_order_relaxed);
        detail_.store(detail, std::memory_order_relaxed);
        bound_ms_.store(bound_ms, std::memory_order_relaxed);
        started_ms_.store(GetTickCount64(), std::memory_order_relaxed);
        call_.store(call, std::memory_order_release);
        last_call_.store(call, std::memory_order_relaxed);
    }
    void End()
    {
        const char *call = call_.load(std::memory_order_relaxed);
        const ULONGLONG took = GetTickCount64() - started_ms_.load(std::memory_order_relaxed);
        call_.store(nullptr, std::memory_order_release);
        Slowest &slowest = slowest_[call];   // only this thread writes it
        ++slowest.calls;
        if (took > slowest.max_ms)
            slowest.max_ms = took;
    }

    // How long each kind of call took at most, for the report; read once the thread ended.
    struct Slowest {
        unsigned long long calls = 0;
        ULONGLONG max_ms = 0;
    };
    const std::map<std::string, Slowest> &SlowestCalls() const { return slowest_; }

    // The call in progress as text, or empty when the thread is between calls; `overdue`
    // says whether it has run past its bound.
    std::string Describe(ULONGLONG now, bool &overdue) const;
    const std::string &ThreadName() const { return thread_name_; }

private:
    std::string thread_name_;
    std::atomic<const char *> call_{nullptr};
    std::atomic<const char *> last_call_{nullptr};
    std::atomic<const camera *> handle_{nullptr};
    std::atomic<long long> detail_{0};
    std::atomic<DWORD> bound_ms_{0};
    std::atomic<ULONGLONG> started_ms_{0};
    std::map<std::string, Slowest> slowest_;
};

class Watchdog {
public:
    // `on_hang` prints what the soak wants printed before the process ends.
    explicit Watchdog(std::function<void()> on_hang) : on_hang_(std::move(on_hang)) {}
    ~Watchdog() { Stop(); }

    CallWatch &Add(std::string thread_name);
    // The longest time each kind of call took, over every thread, longest first.
    std::string SlowestCalls(std::size_t how_many) const;
    void Start();
    void Stop();

private:
    void Run();
    std::function<void()> on_hang_;
    std::vector<std::unique_ptr<CallWatch>> watches_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace soak
