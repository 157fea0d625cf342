/*
 * Finishes queued requests at their due tick on one background thread, which starts on demand and
 * ends after a short idle spell. Callers add jobs under the lock and wake the thread; it collects
 * the due ones, completes them with the lock released, and sleeps until the next tick or wake.
 * Holds and releases must be paired, since the holder count keeps the thread alive while the queue
 * is empty. Queue, running flag and holder count share that one lock.
 */
#include "xu/completion_engine.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "xu/xu_device.h"

namespace rvsim {
namespace {

constexpr DWORD kIdleExitMs = 200;

struct Job {
    std::shared_ptr<XuDevice> device;
    std::shared_ptr<XuInFlight> request;
};

class CompletionEngine {
public:
    CompletionEngine()
    {
        InitializeCriticalSection(&lock_);
        InitializeConditionVariable(&wake_);
    }
    // The engine lives as long as the module; its thread pins the module, so it is never
    // destroyed while the thread runs.
    ~CompletionEngine() { DeleteCriticalSection(&lock_); }

    void Schedule(Job job)
    {
        EnterCriticalSection(&lock_);
        jobs_.push_back(std::move(job));
        // A failed start leaves running_ false and the job queued, so the next Schedule or Hold
        // tries again.
        if (!running_)
            running_ = StartThread();
        WakeConditionVariable(&wake_);
        LeaveCriticalSection(&lock_);
    }

    // A reader's open kernel object keeps the thread: a driver completes requests without
    // the process starting anything, also while the caller holds the loader lock.
    void Hold()
    {
        EnterCriticalSection(&lock_);
        ++holders_;
        // No wake is needed: a thread in its timed idle sleep sees the new count when it times
        // out.
        if (!running_)
            running_ = StartThread();
        LeaveCriticalSection(&lock_);
    }

    void Release()
    {
        EnterCriticalSection(&lock_);
        --holders_;
        // The thread may be sleeping without a timeout and must wake to begin its idle countdown.
        WakeConditionVariable(&wake_);
        LeaveCriticalSection(&lock_);
    }

private:
    bool StartThread()
    {
        HMODULE self = nullptr;
        // With this flag alone the call also takes a reference on the module, which keeps the code
        // loaded while the thread runs.
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCWSTR>(&CompletionEngine::ThreadProc), &self))
            return false;
        HANDLE thread = CreateThread(nullptr, 0, &CompletionEngine::ThreadProc, self, 0, nullptr);
        if (!thread) {
            FreeLibrary(self);
            return false;
        }
        CloseHandle(thread);
        return true;
    }

    static DWORD WINAPI ThreadProc(void *module)
    {
        Instance().Loop();
        // Freeing and exiting in one call matters: after a plain FreeLibrary the thread could
        // return into unloaded code.
        FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
    }

    void Loop()
    {
        EnterCriticalSection(&lock_);
        ULONGLONG idle_since = GetTickCount64();
        for (;;) {
            const ULONGLONG now = XuClockMs();
            std::vector<Job> due;
            ULONGLONG next = 0;
            for (auto it = jobs_.begin(); it != jobs_.end();) {
                const ULONGLONG at = it->request->due;
                if (at != 0 && at <= now) {
                    due.push_back(std::move(*it));
                    it = jobs_.erase(it);
                } else {
                    if (at != 0 && (next == 0 || at < next))
                        next = at;
                    ++it;
                }
            }
            if (!due.empty()) {
                // Devices are called without the engine's lock: they schedule under theirs.
                LeaveCriticalSection(&lock_);
                std::vector<Job> again;
                for (auto &job : due) {
                    if (job.device->CompleteIfDue(job.request, now) != 0)
                        again.push_back(std::move(job));
                }
                EnterCriticalSection(&lock_);
                for (auto &job : again)
                    jobs_.push_back(std::move(job));
                idle_since = GetTickCount64();
                // A job added while the lock was free found nobody waiting, so its wake had no
                // effect; scanning again finds it before any sleep.
                continue;
            }
            // Jobs without a due tick wait for a cancellation that reschedules them.
            jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const Job &j) { return j.request->due == 0; }),
                        jobs_.end());
            if (jobs_.empty() && holders_ > 0) {
                SleepConditionVariableCS(&wake_, &lock_, INFINITE);
                idle_since = GetTickCount64();
            } else if (jobs_.empty()) {
                const ULONGLONG idle = GetTickCount64() - idle_since;
                if (idle >= kIdleExitMs) {
                    // Cleared under the same lock that found the queue empty, so a later Schedule
                    // starts a new thread instead of relying on this one.
                    running_ = false;
                    LeaveCriticalSection(&lock_);
                    return;
                }
                SleepConditionVariableCS(&wake_, &lock_, static_cast<DWORD>(kIdleExitMs - idle));
            } else {
                const ULONGLONG wait = next > now ? next - now : 0;
                SleepConditionVariableCS(&wake_, &lock_, static_cast<DWORD>(wait));
                idle_since = GetTickCount64();
            }
        }
    }

public:
    static CompletionEngine &Instance()
    {
        static CompletionEngine engine;
        return engine;
    }

private:
    CRITICAL_SECTION lock_;
    CONDITION_VARIABLE wake_;
    std::vector<Job> jobs_;
    bool running_ = false;
    int holders_ = 0;
};

}  // namespace

// The added 1 keeps the result above zero, since a due tick of 0 means none is set. At 10,000,000
// counts per second per_ms is 10,000, so a counter of 25,000 gives 2 + 1 = 3. Below 1000 counts
// per second the divisor is 1, which avoids dividing by zero.
ULONGLONG XuClockMs()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    const LONGLONG per_ms = frequency.QuadPart >= 1000 ? frequency.QuadPart / 1000 : 1;
    return static_cast<ULONGLONG>(now.QuadPart / per_ms) + 1;
}

void HoldXuCompletion() { CompletionEngine::Instance().Hold(); }

void ReleaseXuCompletion() { CompletionEngine::Instance().Release(); }

void ScheduleXuCompletion(const std::shared_ptr<XuDevice> &device, const std::shared_ptr<XuInFlight> &request)
{
    CompletionEngine::Instance().Schedule(Job{device, request});
}

}  // namespace rvsim
