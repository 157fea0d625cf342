/*
 * Watches for calls that overrun their bound and turns one into a report and a failed exit. Run
 * wakes about every 200 ms and has each CallWatch describe its call against one clock reading.
 * When one is overdue it prints every thread's state, runs on_hang_, has a debugger print the
 * stacks and ends the process with code 3. Add has to be finished before Start, because Run walks
 * the list of watches without a lock.
 */
#include "watchdog.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace soak {
namespace {

// The stacks of every thread of this process, printed by the debugger Wine comes with (a
// hang is diagnosed from where the library's own threads wait, not only the soak's). Does
// nothing where no such debugger starts.
void PrintThreadStacks()
{
    std::string commands;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot lists the threads of the whole system, hence the owner test. The calling
        // thread is left out, as it would only be seen waiting for the debugger.
        if (entry.th32OwnerProcessID == GetCurrentProcessId() && entry.th32ThreadID != GetCurrentThreadId()) {
            char line[32];
            // Thread 420 gives "bt 0x1a4".
            std::snprintf(line, sizeof line, "bt 0x%lx\n", static_cast<unsigned long>(entry.th32ThreadID));
            commands += line;
        }
    }
    CloseHandle(snapshot);
    // Detaching before quitting leaves this process running, so it can still end with its own exit
    // code.
    commands += "detach\nquit\n";

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0))
        return;
    // Both ends were created inheritable. If the debugger inherited the write end too, its input
    // would never reach end of file, even after the close below.
    SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read;
    startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string command = "winedbg.exe " + std::to_string(GetCurrentProcessId());
    PROCESS_INFORMATION info = {};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        DWORD written = 0;
        WriteFile(write, commands.data(), static_cast<DWORD>(commands.size()), &written, nullptr);
        CloseHandle(write);
        write = nullptr;
        // A debugger that does not finish must not outlive this process: it would keep the
        // test's output open, and its hold on this process, for as long as it ran.
        if (WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "soak: the debugger did not finish within 60 s; ended\n");
            TerminateProcess(info.hProcess, 1);
        }
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    if (write)
        CloseHandle(write);
    CloseHandle(read);
}

}  // namespace

std::string CallWatch::Describe(ULONGLONG now, bool &overdue) const
{
    overdue = false;
    // Pairs with the release store in Begin: once the name is seen, the handle, detail, bound and
    // start time read below are at least as new as that call.
    const char *call = call_.load(std::memory_order_acquire);
    char text[256];
    if (!call) {
        const char *last = last_call_.load(std::memory_order_relaxed);
        std::snprintf(text, sizeof text, "%s: between calls (last %s)", thread_name_.c_str(), last ? last : "none");
        return text;
    }
    // The call may have begun after the watchdog read `now`: that one has only just begun.
    const ULONGLONG started = started_ms_.load(std::memory_order_relaxed);
    // The values are unsigned: with now 1000 and started 1005 a plain subtraction would wrap to a
    // huge time and look like a hang.
    const ULONGLONG elapsed = now > started ? now - started : 0;
    const DWORD bound = bound_ms_.load(std::memory_order_relaxed);
    // Reaching the bound is still allowed: with a bound of 5000 ms a call is overdue from 5001.
    overdue = elapsed > bound;
    std::snprintf(text, sizeof text, "%s: in %s(handle %p, %lld) for %llu ms (bound %lu ms)", thread_name_.c_str(),
                  call, static_cast<const void *>(handle_.load(std::memory_order_relaxed)),
                  detail_.load(std::memory_order_relaxed), static_cast<unsigned long long>(elapsed),
                  static_cast<unsigned long>(bound));
    return text;
}

CallWatch &Watchdog::Add(std::string thread_name)
{
    // Each watch has its own allocation, so the reference handed out stays valid when the vector
    // grows.
    watches_.push_back(std::make_unique<CallWatch>(std::move(thread_name)));
    return *watches_.back();
}

std::string Watchdog::SlowestCalls(std::size_t how_many) const
{
    std::map<std::string, CallWatch::Slowest> all;
    for (const auto &watch : watches_) {
        for (const auto &[name, slowest] : watch->SlowestCalls()) {
            // Counts add up and maxima do not: 3 calls with a maximum of 40 ms and 5 with 90 ms
            // give 8 calls and 90 ms.
            CallWatch::Slowest &total = all[name];
            total.calls += slowest.calls;
            total.max_ms = std::max(total.max_ms, slowest.max_ms);
        }
    }
    // The map is ordered by name, so the entries are copied out to be ordered by time. Equal times
    // come in no fixed order.
    std::vector<std::pair<std::string, CallWatch::Slowest>> sorted(all.begin(), all.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second.max_ms > b.second.max_ms; });
    std::string text;
    for (std::size_t i = 0; i < sorted.size() && i < how_many; ++i) {
        char one[128];
        std::snprintf(one, sizeof one, "%s%s %llu ms (%llu calls)", i ? ", " : "", sorted[i].first.c_str(),
                      static_cast<unsigned long long>(sorted[i].second.max_ms), sorted[i].second.calls);
        text += one;
    }
    return text;
}

void Watchdog::Start() { thread_ = std::thread([this] { Run(); }); }

// May be called more than once, as the destructor does after an explicit Stop. The join can take a
// full sleep plus one last check.
void Watchdog::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void Watchdog::Run()
{
    while (!stop_) {
        Sleep(200);
        const ULONGLONG now = GetTickCount64();
        bool any_overdue = false;
        for (const auto &watch : watches_) {
            bool overdue = false;
            watch->Describe(now, overdue);
            any_overdue |= overdue;
        }
        if (!any_overdue)
            continue;
        std::fprintf(stderr, "soak: HANG: a call ran past its bound\n");
        for (const auto &watch : watches_) {
            bool overdue = false;
            // Uses the same clock reading as the first pass. A call that ended in between is
            // printed without STUCK, and the process ends all the same.
            const std::string text = watch->Describe(now, overdue);
            std::fprintf(stderr, "  %s %s\n", overdue ? "STUCK" : "     ", text.c_str());
        }
        // Runs on the watchdog thread while the stuck call still holds whatever it holds, so
        // on_hang_ must not wait for a watched thread.
        on_hang_();
        std::fflush(stdout);
        // The debugger writes to the same stderr, so the report is flushed first to come before
        // the stacks.
        std::fflush(stderr);
        PrintThreadStacks();
        std::fflush(stderr);
        std::fflush(stdout);
        // Runs no destructors or DLL detach code, which could block on the stuck call. It flushes
        // no stdio buffers either, hence the flushes above.
        TerminateProcess(GetCurrentProcess(), 3);
    }
}

}  // namespace soak
