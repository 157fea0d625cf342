#pragma once
// An owner for the worker alone: its thread procedures answer what a test tells them,
// can be held at a gate, and log what they performed.
#include <windows.h>

#include <functional>
#include <mutex>
#include <vector>

#include "common/unique_handle.h"
#include "xu/working_thread.h"

namespace xutest {

struct FakeOwner final : rv::IXuRequestPerformer {
    // Default answer: the request's value.
    std::function<int(const rv::io_thread_data &)> answer = [](const rv::io_thread_data &r) { return r.value; };
    int gated_address = -1;  // a request for this address waits for the gate
    rv::CUniqueHandle gate{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

    std::int32_t XuSensorReadThreadProc(const rv::io_thread_data &request) override { return Perform(request); }
    std::int32_t XuSensorWriteThreadProc(const rv::io_thread_data &request) override { return Perform(request); }

    std::vector<int> Started()
    {
        std::lock_guard lock(mutex);
        return started;
    }
    std::vector<int> Finished()
    {
        std::lock_guard lock(mutex);
        return finished;
    }
    void OpenGate() { SetEvent(gate.Get()); }

    std::mutex mutex;
    std::vector<int> started;
    std::vector<int> finished;
    std::vector<DWORD> threads;

private:
    int Perform(const rv::io_thread_data &request)
    {
        {
            std::lock_guard lock(mutex);
            started.push_back(request.address);
            threads.push_back(GetCurrentThreadId());
        }
        if (request.address == gated_address)
            WaitForSingleObject(gate.Get(), INFINITE);
        struct Finish {
            FakeOwner &owner;
            int address;
            ~Finish()
            {
                std::lock_guard lock(owner.mutex);
                owner.finished.push_back(address);
            }
        } finish{*this, request.address};
        return answer(request);
    }
};

using FakeWorker = rv::CRvWorkingThread;

inline rv::io_thread_data Read(int address, int value = 0) { return rv::io_thread_data{rv::XuOperation::SensorRead, address, value, nullptr, 0}; }

// Polls until condition holds or 5 s pass.
template <class Condition>
bool Eventually(Condition condition)
{
    for (int i = 0; i < 5000; ++i) {
        if (condition())
            return true;
        Sleep(1);
    }
    return condition();
}

}  // namespace xutest
