#pragma once
// The floors: the bare platform operations each hot path is measured against.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/unique_handle.h"

namespace bench {

// memcpy of one frame into destination buffers taken in turn, as many as the camera
// holds, so that the floor touches as much memory as the path does.
class FrameCopy {
public:
    FrameCopy(std::size_t frame_bytes, int destinations);
    void Run(std::int64_t iterations);
    const std::uint8_t *Source() const { return source_.data(); }
    std::size_t FrameBytes() const { return source_.size(); }

private:
    std::vector<std::uint8_t> source_;
    std::vector<std::vector<std::uint8_t>> destinations_;
    std::size_t next_ = 0;
};

// Two threads and two auto-reset events: one operation is a signal there and back. With
// copy_bytes, the answering thread first copies that many bytes, as a streaming thread
// copies a frame before it signals the waiter.
class EventPingPong {
public:
    explicit EventPingPong(std::size_t copy_bytes = 0);
    ~EventPingPong();
    EventPingPong(const EventPingPong &) = delete;
    EventPingPong &operator=(const EventPingPong &) = delete;
    void Run(std::int64_t iterations);
    bool Ok() const { return static_cast<bool>(thread_); }

private:
    static DWORD WINAPI Echo(void *self);
    std::vector<std::uint8_t> source_;
    std::vector<std::uint8_t> destination_;
    rv::CUniqueHandle ping_;
    rv::CUniqueHandle pong_;
    rv::CUniqueHandle thread_;
    volatile bool stop_ = false;
};

// A worker thread in an alertable sleep: one operation queues an APC to it, whose body
// queues an APC back to the caller, which sleeps alertably until it runs.
class ApcRoundTrip {
public:
    ApcRoundTrip();
    ~ApcRoundTrip();
    ApcRoundTrip(const ApcRoundTrip &) = delete;
    ApcRoundTrip &operator=(const ApcRoundTrip &) = delete;
    // Run on the thread that constructed the object.
    void Run(std::int64_t iterations);
    bool Ok() const { return static_cast<bool>(thread_) && static_cast<bool>(caller_); }

private:
    static DWORD WINAPI Worker(void *self);
    static void CALLBACK Request(ULONG_PTR self);
    static void CALLBACK Answer(ULONG_PTR self);
    static void CALLBACK Quit(ULONG_PTR self);
    rv::CUniqueHandle caller_;
    rv::CUniqueHandle thread_;
    volatile bool answered_ = false;
    volatile bool stop_ = false;
};

// A file written with plain WriteFile calls.
class FileSink {
public:
    explicit FileSink(const std::wstring &path);
    ~FileSink();
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;
    bool Ok() const { return static_cast<bool>(file_); }
    void Write(const void *bytes, DWORD size);

private:
    std::wstring path_;
    rv::CUniqueHandle file_;
};

// A loop that does nothing but keep the compiler from removing it.
void EmptyLoop(std::int64_t iterations);

// An uncontended critical section entered and left.
class LockPair {
public:
    LockPair() { InitializeCriticalSection(&section_); }
    ~LockPair() { DeleteCriticalSection(&section_); }
    LockPair(const LockPair &) = delete;
    LockPair &operator=(const LockPair &) = delete;
    void Run(std::int64_t iterations);

private:
    CRITICAL_SECTION section_;
};

}  // namespace bench
