#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "fake_owner.h"
#include "rvuvc.h"
#include "support/child_process.h"
#include "xu_fixture.h"

using namespace xutest;

namespace {

constexpr int kNoResult = rv::kXuNoResultInTime;
constexpr int kNoWorker = rv::kXuNoWorker;

bool Contains(const std::vector<int> &values, int value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The thread the worker performs on, as the owner sees it perform a request.
DWORD PerformingThread(FakeWorker &worker, FakeOwner &owner)
{
    EXPECT_EQ(worker.FireEventAndWait(Read(1, 5)), 5);
    std::lock_guard lock(owner.mutex);
    return owner.threads.empty() ? 0 : owner.threads.back();
}

}  // namespace

TEST(Worker, StartStopStates)
{
    FakeOwner owner;
    FakeWorker worker(&owner);
    EXPECT_FALSE(worker.IsRunning());

    // No worker: refused at once, nothing queued.
    const ULONGLONG before = Now();
    EXPECT_EQ(worker.FireEventAndWait(Read(1, 5)), kNoWorker);
    EXPECT_EQ(worker.QueueEvent(Read(1, 5)), kNoWorker);
    EXPECT_LT(Now() - before, 1000u);
    EXPECT_EQ(worker.QueuedForTesting(), 0u);

    worker.Stop();  // nothing runs: nothing to do
    ASSERT_EQ(worker.Start(), 0);
    const DWORD first = PerformingThread(worker, owner);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, GetCurrentThreadId());  // performed on the worker
    EXPECT_EQ(worker.Start(), 1);
    EXPECT_EQ(PerformingThread(worker, owner), first);  // no second thread

    worker.Stop();
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.FireEventAndWait(Read(1, 5)), kNoWorker);

    ASSERT_EQ(worker.Start(), 0);  // after Stop a new thread comes up
    EXPECT_EQ(worker.FireEventAndWait(Read(2, 6)), 6);
}

TEST(Worker, ResultsReachTheWaiterUnchanged)
{
    FakeOwner owner;
    FakeWorker worker(&owner);
    ASSERT_EQ(worker.Start(), 0);
    for (int result : {-1, 0, 255, 128, static_cast<int>(0x80070057), INT_MIN, INT_MAX}) {
        EXPECT_EQ(worker.FireEventAndWait(Read(1, result)), result);
        EXPECT_EQ(worker.FireEventAndWait(rv::io_thread_data{rv::XuOperation::SensorWrite, 1, result, nullptr, 0}), result);
    }
    // An operation the worker does not know is refused without the owner.
    const auto performed = owner.Started().size();
    EXPECT_EQ(worker.FireEventAndWait(rv::io_thread_data{static_cast<rv::XuOperation>(7), 1, 5, nullptr, 0}), rv::kXuRequestFailed);
    EXPECT_EQ(owner.Started().size(), performed);
}

TEST(Worker, TwoThreadsEachGetTheirOwnResultInQueueOrder)
{
    FakeOwner owner;
    owner.gated_address = 100;
    owner.answer = [](const rv::io_thread_data &r) { return r.address + 1000; };
    FakeWorker worker(&owner);
    ASSERT_EQ(worker.Start(), 0);

    int gated = 0, a = 0, b = 0;
    std::thread holder([&] { gated = worker.FireEventAndWait(Read(100)); });
    ASSERT_TRUE(Eventually([&] { return Contains(owner.Started(), 100); }));
    std::thread first([&] { a = worker.FireEventAndWait(Read(1)); });
    ASSERT_TRUE(Eventually([&] { return worker.QueuedForTesting() == 1; }));
    std::thread second([&] { b = worker.FireEventAndWait(Read(2)); });
    ASSERT_TRUE(Eventually([&] { return worker.QueuedForTesting() == 2; }));
    owner.OpenGate();
    holder.join();
    first.join();
    second.join();

    EXPECT_EQ(gated, 1100);
    EXPECT_EQ(a, 1001);
    EXPECT_EQ(b, 1002);
    EXPECT_EQ(owner.Started(), (std::vector<int>{100, 1, 2}));
}

TEST(Worker, LateResultAndLateBytesNeverReachALaterWait)
{
    FakeOwner owner;
    owner.gated_address = 7;
    // A flash chunk: the owner fills the request's buffer and answers its first byte.
    owner.answer = [](const rv::io_thread_data &r) {
        if (r.buffer) {
            for (int i = 0; i < r.length; ++i)
                r.buffer[i] = static_cast<std::uint8_t>(0x40 + r.address + i);
            return 0x40 + r.address;
        }
        return r.address;
    };
    FakeWorker worker(&owner);
    ASSERT_EQ(worker.Start(), 0);

    std::uint8_t abandoned[8];
    std::memset(abandoned, 0xEE, sizeof abandoned);
    const ULONGLONG before = Now();
    EXPECT_EQ(worker.FireEventAndWait(rv::io_thread_data{rv::XuOperation::FlashRead, 7, 0, abandoned, 8}), kNoResult);
    EXPECT_GE(Now() - before, 1900u);

    // The abandoned request completes now; its result is queued to this thread as an APC
    // that runs during the next wait.
    owner.OpenGate();
    ASSERT_TRUE(Eventually([&] { return Contains(owner.Finished(), 7); }));
    Sleep(50);
    EXPECT_EQ(worker.FireEventAndWait(Read(8)), 8);
    for (std::uint8_t byte : abandoned)
        EXPECT_EQ(byte, 0xEE);

    // An in-time flash chunk copies exactly its length.
    std::uint8_t chunk[8];
    std::memset(chunk, 0xEE, sizeof chunk);
    EXPECT_EQ(worker.FireEventAndWait(rv::io_thread_data{rv::XuOperation::FlashRead, 1, 0, chunk, 5}), 0x41);
    EXPECT_EQ(std::vector<std::uint8_t>(chunk, chunk + 8),
              (std::vector<std::uint8_t>{0x41, 0x42, 0x43, 0x44, 0x45, 0xEE, 0xEE, 0xEE}));
}

// Once a caller has given up, nothing of its request reaches its thread: an APC queued to
// it afterwards would run the library's code at the thread's next alertable wait, whenever
// that is, after the library was unloaded as well (a host that unloads or exits after a
// hung unit).
TEST(Worker, NoApcReachesACallerThatGaveUp)
{
    FakeOwner owner;
    owner.gated_address = 7;
    FakeWorker worker(&owner);
    ASSERT_EQ(worker.Start(), 0);

    EXPECT_EQ(worker.FireEventAndWait(Read(7)), kNoResult);
    owner.OpenGate();
    ASSERT_TRUE(Eventually([&] { return Contains(owner.Finished(), 7); }));
    Sleep(100);   // not alertable: the worker has delivered whatever it delivers by now
    EXPECT_EQ(SleepEx(0, TRUE), 0u) << "an APC ran: WAIT_IO_COMPLETION";
    EXPECT_EQ(worker.FireEventAndWait(Read(8, 8)), 8);
}

TEST(Worker, FailedChunkCopiesNothing)
{
    FakeOwner owner;
    owner.answer = [](const rv::io_thread_data &r) {
        std::memset(r.buffer, 0x11, static_cast<std::size_t>(r.length));
        return -1;
    };
    FakeWorker worker(&owner);
    ASSERT_EQ(worker.Start(), 0);
    std::uint8_t chunk[8];
    std::memset(chunk, 0xEE, sizeof chunk);
    EXPECT_EQ(worker.FireEventAndWait(rv::io_thread_data{rv::XuOperation::FlashRead, 1, 0, chunk, 8}), -1);
    for (std::uint8_t byte : chunk)
        EXPECT_EQ(byte, 0xEE);
}

namespace {
std::atomic<int> foreign_apcs{0};
void CALLBACK ForeignApc(ULONG_PTR) { ++foreign_apcs; }
}  // namespace

TEST(Worker, OtherApcsDoNotEndTheWait)
{
    FakeOwner owner;
    owner.answer = [](const rv::io_thread_data &r) {
        Sleep(300);
        return r.address;
    };
    FakeWorker worker(&owner);
    ASSERT_EQ(worker.Start(), 0);

    HANDLE self = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    rv::CUniqueHandle waiter(self);
    std::thread disturber([&] {
        ASSERT_TRUE(Eventually([&] { return !owner.Started().empty(); }));
        QueueUserAPC(&ForeignApc, waiter.Get(), 0);
        // A result of some other request, as a late one would arrive.
        QueueUserAPC(&rv::ResultApc, waiter.Get(), rv::xu::ResultParameter(rv::xu::NextRequestId(), 99));
    });
    EXPECT_EQ(worker.FireEventAndWait(Read(20)), 20);
    disturber.join();
    SleepEx(0, TRUE);
    EXPECT_EQ(foreign_apcs.load(), 1);
}

TEST(Worker, StopDiscardsQueuedRequests)
{
    FakeOwner owner;
    owner.gated_address = 30;
    owner.answer = [](const rv::io_thread_data &r) { return r.address; };
    FakeWorker worker(&owner);
    ASSERT_EQ(worker.Start(), 0);

    int gated = 0, discarded = 0;
    std::thread holder([&] { gated = worker.FireEventAndWait(Read(30)); });
    ASSERT_TRUE(Eventually([&] { return Contains(owner.Started(), 30); }));
    std::thread queued([&] { discarded = worker.FireEventAndWait(Read(31)); });
    ASSERT_TRUE(Eventually([&] { return worker.QueuedForTesting() == 1; }));

    std::thread stopper([&] { worker.Stop(); });
    Sleep(100);
    owner.OpenGate();
    stopper.join();
    holder.join();
    queued.join();

    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(gated, 30);             // taken before Stop: performed and delivered
    EXPECT_EQ(discarded, kNoResult);  // never performed
    EXPECT_FALSE(Contains(owner.Started(), 31));
}

TEST(Worker, ExceptionInARequestLeavesTheWorkerServing)
{
    FakeOwner owner;
    owner.answer = [](const rv::io_thread_data &r) -> int {
        if (r.address == 40)
            throw std::runtime_error("device gone");
        return r.address;
    };
    FakeWorker worker(&owner);
    ASSERT_EQ(worker.Start(), 0);
    EXPECT_EQ(worker.FireEventAndWait(Read(40)), kNoResult);
    EXPECT_EQ(worker.FireEventAndWait(Read(41)), 41);
}

TEST(Worker, RequestsRunInTheWorkersOwnComApartment)
{
    FakeOwner owner;
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier{};
    HRESULT queried = E_FAIL;
    owner.answer = [&](const rv::io_thread_data &) {
        queried = CoGetApartmentType(&type, &qualifier);
        return 0;
    };
    FakeWorker worker(&owner);
    ASSERT_EQ(worker.Start(), 0);
    ASSERT_EQ(worker.FireEventAndWait(Read(1)), 0);
    EXPECT_EQ(queried, S_OK);
    EXPECT_EQ(type, APTTYPE_MTA);
}

// The worker keeps the handles of threads it answered lately. Threads come and go and
// their ids are handed out again; every requester, new or old, still gets its own result,
// the first time and every time.
TEST(Worker, ShortLivedRequestersEachGetTheirOwnResult)
{
    FakeOwner owner;
    FakeWorker worker(&owner);
    ASSERT_EQ(worker.Start(), 0);
    int wrong = 0;
    for (int i = 0; i < 40; ++i) {
        std::thread requester([&, i] {
            wrong += worker.FireEventAndWait(Read(1, i)) != i;
            wrong += worker.FireEventAndWait(Read(2, i + 100)) != i + 100;
        });
        requester.join();
    }
    // A thread that asks again after many others is still known by its own handle.
    EXPECT_EQ(worker.FireEventAndWait(Read(3, 7)), 7);
    std::thread late([&] { wrong += worker.FireEventAndWait(Read(4, 8)) != 8; });
    late.join();
    EXPECT_EQ(worker.FireEventAndWait(Read(5, 9)), 9);
    EXPECT_EQ(wrong, 0);
}

// Posts WM_QUIT and other thread messages to thread args[0], as any process of the
// desktop may.
RVTEST_CHILD(post_stray_messages)
{
    const auto thread = static_cast<DWORD>(std::stoul(args.at(0)));
    bool posted = true;
    for (UINT message : {static_cast<UINT>(WM_QUIT), static_cast<UINT>(WM_USER + 11), static_cast<UINT>(WM_TIMER),
                         static_cast<UINT>(WM_QUIT)})
        posted = PostThreadMessageW(thread, message, 0, 0) && posted;
    return posted ? 0 : 1;
}

TEST(Worker, MessagesOfAnotherProcessDoNotEndIt)
{
    FakeOwner owner;
    FakeWorker worker(&owner);
    ASSERT_EQ(worker.Start(), 0);
    const DWORD thread_id = PerformingThread(worker, owner);
    const rv::CUniqueHandle thread(OpenThread(SYNCHRONIZE, FALSE, thread_id));
    ASSERT_TRUE(thread);
    EXPECT_EQ(rvtest::RunChild("post_stray_messages", {std::to_string(thread_id)}), 0);
    Sleep(200);   // time for the worker to take them
    EXPECT_EQ(WaitForSingleObject(thread.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the worker ended";
    const ULONGLONG before = Now();
    EXPECT_EQ(worker.FireEventAndWait(Read(1, 5)), 5);
    EXPECT_LT(Now() - before, 1000u);
    EXPECT_TRUE(worker.Stop());   // its own quit still ends it
}

TEST(Worker, AThreadEndedFromOutsideIsToldAtOnce)
{
    FakeOwner owner;
    FakeWorker worker(&owner);
    ASSERT_EQ(worker.Start(), 0);
    // Ended as another process with the right could end it: by the id, through a handle of its own.
    const rv::CUniqueHandle thread(OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, PerformingThread(worker, owner)));
    ASSERT_TRUE(thread);
    ASSERT_TRUE(TerminateThread(thread.Get(), 0));
    ASSERT_EQ(WaitForSingleObject(thread.Get(), 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    for (int i = 0; i < 2; ++i) {
        const ULONGLONG before = Now();
        EXPECT_EQ(worker.FireEventAndWait(Read(1, 5)), rv::kXuRequestFailed);
        EXPECT_LT(Now() - before, 1000u) << "waited for a result that cannot come";
    }
    worker.Stop();
    ASSERT_EQ(worker.Start(), 0);   // a new thread serves again
    EXPECT_EQ(worker.FireEventAndWait(Read(1, 5)), 5);
}
