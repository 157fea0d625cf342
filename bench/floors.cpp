// The floors.
#include "floors.h"

#include <cstring>

#include "harness.h"

namespace bench {

FrameCopy::FrameCopy(std::size_t frame_bytes, int destinations)
    : source_(frame_bytes), destinations_(static_cast<std::size_t>(destinations), std::vector<std::uint8_t>(frame_bytes))
{
    // Fills the frame with a repeating byte pattern; the cast keeps the low eight bits, so index 0
    // gives 7, index 1 gives 38 and index 9 (286) gives 30.
    for (std::size_t i = 0; i < source_.size(); ++i)
        source_[i] = static_cast<std::uint8_t>(i * 31 + 7);
}

void FrameCopy::Run(std::int64_t iterations)
{
    for (std::int64_t i = 0; i < iterations; ++i) {
        std::uint8_t *destination = destinations_[next_].data();
        // With three destinations the index runs 0, 1, 2, 0; it is a member, so the next Run
        // carries on where this one ended.
        next_ = (next_ + 1) % destinations_.size();
        std::memcpy(destination, source_.data(), source_.size());
        Keep(destination);
    }
}

EventPingPong::EventPingPong(std::size_t copy_bytes)
    : source_(copy_bytes, 0x5A), destination_(copy_bytes), ping_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), pong_(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    // Started in the body, once the members Echo reads, stop_ among them, are initialised. If an
    // event is missing there is no thread and Ok() is false.
    if (ping_ && pong_)
        thread_.Reset(CreateThread(nullptr, 0, Echo, this, 0, nullptr));
}

EventPingPong::~EventPingPong()
{
    if (!thread_)
        return;
    // Set before the signal, because Echo looks at the flag after waking. The wait then keeps the
    // buffers and events alive until Echo has returned.
    stop_ = true;
    SetEvent(ping_.Get());
    WaitForSingleObject(thread_.Get(), INFINITE);
}

DWORD WINAPI EventPingPong::Echo(void *context)
{
    auto *self = static_cast<EventPingPong *>(context);
    for (;;) {
        WaitForSingleObject(self->ping_.Get(), INFINITE);
        if (self->stop_)
            return 0;
        if (!self->source_.empty()) {
            std::memcpy(self->destination_.data(), self->source_.data(), self->source_.size());
            Keep(self->destination_.data());
        }
        // Signalled after the copy, so the copy's time falls inside the round trip that Run waits
        // for.
        SetEvent(self->pong_.Get());
    }
}

void EventPingPong::Run(std::int64_t iterations)
{
    for (std::int64_t i = 0; i < iterations; ++i) {
        SetEvent(ping_.Get());
        WaitForSingleObject(pong_.Get(), INFINITE);
    }
}

ApcRoundTrip::ApcRoundTrip()
{
    HANDLE caller = nullptr;
    // GetCurrentThread gives a pseudo handle that means whichever thread uses it; the worker needs
    // a real handle to queue an APC back here.
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &caller, 0, FALSE,
                        DUPLICATE_SAME_ACCESS))
        caller_.Reset(caller);
    thread_.Reset(CreateThread(nullptr, 0, Worker, this, 0, nullptr));
}

ApcRoundTrip::~ApcRoundTrip()
{
    if (!thread_)
        return;
    // Writing the flag from here would not end the worker's infinite sleep. The APC sets it on the
    // worker's own thread and wakes it.
    QueueUserAPC(Quit, thread_.Get(), reinterpret_cast<ULONG_PTR>(this));
    WaitForSingleObject(thread_.Get(), INFINITE);
}

DWORD WINAPI ApcRoundTrip::Worker(void *context)
{
    auto *self = static_cast<ApcRoundTrip *>(context);
    while (!self->stop_)
        SleepEx(INFINITE, TRUE);
    return 0;
}

void CALLBACK ApcRoundTrip::Request(ULONG_PTR context)
{
    auto *self = reinterpret_cast<ApcRoundTrip *>(context);
    QueueUserAPC(Answer, self->caller_.Get(), context);
}

void CALLBACK ApcRoundTrip::Answer(ULONG_PTR context) { reinterpret_cast<ApcRoundTrip *>(context)->answered_ = true; }

void CALLBACK ApcRoundTrip::Quit(ULONG_PTR context) { reinterpret_cast<ApcRoundTrip *>(context)->stop_ = true; }

void ApcRoundTrip::Run(std::int64_t iterations)
{
    for (std::int64_t i = 0; i < iterations; ++i) {
        answered_ = false;
        QueueUserAPC(Request, thread_.Get(), reinterpret_cast<ULONG_PTR>(this));
        // Answer runs on this thread, inside SleepEx. The flag is tested again because an
        // unrelated APC also ends the sleep.
        while (!answered_)
            SleepEx(INFINITE, TRUE);
    }
}

FileSink::FileSink(const std::wstring &path)
    : path_(path),
      file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr))
{
}

FileSink::~FileSink()
{
    if (file_) {
        // The file was opened without FILE_SHARE_DELETE, so the handle must be closed before the
        // delete can succeed.
        file_.Reset();
        DeleteFileW(path_.c_str());
    }
}

void FileSink::Write(const void *bytes, DWORD size)
{
    DWORD written = 0;
    // WriteFile needs somewhere to put the byte count when no OVERLAPPED is passed.
    WriteFile(file_.Get(), bytes, size, &written, nullptr);
}

void EmptyLoop(std::int64_t iterations)
{
    for (std::int64_t i = 0; i < iterations; ++i)
        Barrier();
}

void LockPair::Run(std::int64_t iterations)
{
    for (std::int64_t i = 0; i < iterations; ++i) {
        EnterCriticalSection(&section_);
        LeaveCriticalSection(&section_);
    }
}

}  // namespace bench
