// The lock-order check: a thread that takes a lock at or below the rank of one it holds is
// reported; the library's own order, recursion and non-waiting tries are not.
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "common/lock.h"
#include "common/lock_order.h"
#include "trace/trace_state.h"

namespace {

using rv::LockRank;

std::vector<std::pair<LockRank, LockRank>> reported;

void Record(LockRank taking, LockRank holding) { reported.emplace_back(taking, holding); }

class LockOrder : public testing::Test {
protected:
    void SetUp() override
    {
        if (!rv::lock_order::kChecked)
            GTEST_SKIP() << "the lock order is checked in every build but Release";
        reported.clear();
        previous_ = rv::lock_order::SetViolationHandler(&Record);
    }
    void TearDown() override
    {
        if (rv::lock_order::kChecked)
            rv::lock_order::SetViolationHandler(previous_);
    }

private:
    rv::lock_order::ViolationHandler previous_ = nullptr;
};

TEST_F(LockOrder, TakingALockAgainstTheOrderIsReported)
{
    struct Case {
        LockRank held;
        LockRank taken;
    };
    const Case cases[] = {
        {LockRank::Camera, LockRank::Registry},      // a camera operation reaching for the registry
        {LockRank::Camera, LockRank::GraphControl},  // a graph change under the camera lock
        {LockRank::Worker, LockRank::XuChannel},     // the worker object reaching back for its channel
        {LockRank::XuChannel, LockRank::Camera},     // a transfer reaching for the camera
        {LockRank::Fifo, LockRank::Worker},
        {LockRank::Trace, LockRank::OrphanFrames},   // nothing is taken under a leaf
        {LockRank::Camera, LockRank::Camera},        // a second camera's lock under the first
        {LockRank::Registry, LockRank::Init},
        {LockRank::Camera, LockRank::GrabberSink},   // a camera operation waiting for a delivery
        {LockRank::ResultWaiter, LockRank::Fifo},    // a result's APC queued under the waiter's lock
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(rv::LockRankName(c.held)) + " then " + rv::LockRankName(c.taken));
        reported.clear();
        rv::CSimpleLockObject held(c.held);
        rv::CSimpleLockObject taken(c.taken);
        {
            rv::CAutoLock outer(held);
            rv::CAutoLock inner(taken);
        }
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].first, c.taken);
        EXPECT_EQ(reported[0].second, c.held);
    }
}

TEST_F(LockOrder, TheLibrarysOrderRecursionAndTriesAreNotReported)
{
    rv::CSimpleLockObject init(LockRank::Init), registry(LockRank::Registry), fresh(LockRank::FreshRegistry),
        graph_control(LockRank::GraphControl), cam(LockRank::Camera, rv::Recursion::Allowed), channel(LockRank::XuChannel),
        worker(LockRank::Worker), fifo(LockRank::Fifo), orphans(LockRank::OrphanFrames), parked(LockRank::ParkedRequests),
        fixture;
    rv::CSrwLock sink(LockRank::GrabberSink), waiter(LockRank::ResultWaiter);
    {
        rv::CAutoLock a(init), b(registry), c(fresh), control(graph_control);
        rv::CSharedLock delivering(sink);
        rv::CAutoLock d(cam), e(channel), f(worker), g(fifo), h(orphans), i(parked);
        rv::CExclusiveLock j(waiter);
        rv::CAutoLock again(cam);       // a recursive entry of a lock made recursive
        rv::CAutoLock unranked(fixture);  // outside the order
    }
    {
        // A try cannot wait, so it may go against the order; what it took still counts.
        rv::CAutoLock a(channel);
        ASSERT_TRUE(cam.TryLock());
        cam.Unlock();
    }
    {
        // Locks let go out of order leave the right ones held.
        cam.Lock();
        channel.Lock();
        cam.Unlock();
        rv::CAutoLock later(worker);
        channel.Unlock();
    }
    EXPECT_TRUE(reported.empty());
    // Nothing is left held: the lowest rank can be taken again.
    { rv::CAutoLock a(init); }
    EXPECT_TRUE(reported.empty());
}

// A lock that is not made recursive hides a double lock when it is entered again: that is
// reported as a lock taken at the rank already held.
TEST_F(LockOrder, EnteringALockThatIsNotRecursiveAgainIsReported)
{
    rv::CSimpleLockObject channel(LockRank::XuChannel);
    {
        rv::CAutoLock first(channel);
        rv::CAutoLock second(channel);
    }
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, LockRank::XuChannel);
    EXPECT_EQ(reported[0].second, LockRank::XuChannel);
}

TEST_F(LockOrder, EachThreadKeepsItsOwnLocks)
{
    rv::CSimpleLockObject cam(LockRank::Camera), registry(LockRank::Registry);
    rv::CAutoLock held(cam);
    std::thread other([&] { rv::CAutoLock a(registry); });
    other.join();
    EXPECT_TRUE(reported.empty());
}

TEST_F(LockOrder, TheTraceLockIsALeaf)
{
    rv::CSimpleLockObject section(LockRank::Trace);
    rv::CSimpleLockObject *const saved = rv::trace::traceLock;
    rv::trace::traceLock = &section;
    rv::CSimpleLockObject cam(LockRank::Camera), orphans(LockRank::OrphanFrames);
    {
        rv::CAutoLock a(cam);
        rv::trace::CTraceLockGuard trace;  // under anything
    }
    EXPECT_TRUE(reported.empty());
    {
        rv::trace::CTraceLockGuard trace;
        rv::CAutoLock a(orphans);  // nothing under it
    }
    rv::trace::traceLock = saved;
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, LockRank::OrphanFrames);
    EXPECT_EQ(reported[0].second, LockRank::Trace);
}

}  // namespace
