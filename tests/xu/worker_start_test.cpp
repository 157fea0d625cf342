/*
 * Checks how the worker's thread is created: its security is copied from an existing thread into a
 * self-relative descriptor, and it still comes up when that security cannot be read. These tests
 * call the creation and descriptor functions directly, with a counting routine as the thread's
 * body. The last test runs a whole worker and holds the process's loader lock to make its thread
 * come up too late.
 */
#include <gtest/gtest.h>

#include <aclapi.h>

#include <atomic>

#include "fake_owner.h"
#include "xu/worker_thread_create.h"
#include "xu_fixture.h"

using namespace xutest;

namespace {

// Shared by the tests of this process, so each compares against the count it read beforehand, not
// against a fixed number.
std::atomic<int> routine_runs{0};
unsigned __stdcall CountingRoutine(void *) { return static_cast<unsigned>(++routine_runs); }

}  // namespace

TEST(WorkerThreadCreation, CopiesTheCallersDaclSelfRelative)
{
    rv::CSelfRelativeSecurityDescriptor copy;
    ASSERT_TRUE(rv::ReadThreadDacl(GetCurrentThread(), copy));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(copy.Get(), &control, &revision));
    EXPECT_TRUE(control & SE_SELF_RELATIVE);
    EXPECT_TRUE(IsValidSecurityDescriptor(copy.Get()));

    const int before = routine_runs.load();
    rv::CUniqueHandle thread(rv::CreateWorkerThread(&CountingRoutine, nullptr));
    ASSERT_TRUE(static_cast<bool>(thread));
    // A thread's handle is signalled once the thread has ended, so the count read next is final.
    ASSERT_EQ(WaitForSingleObject(thread.Get(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(routine_runs.load(), before + 1);
}

TEST(WorkerThreadCreation, AbsoluteDescriptorsAreMadeSelfRelative)
{
    SECURITY_DESCRIPTOR absolute;
    ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    // Present but null is not the same as having no DACL, so the copy must keep SE_DACL_PRESENT as
    // well as change the format.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE));
    rv::CSelfRelativeSecurityDescriptor copy;
    ASSERT_TRUE(copy.CopyFrom(&absolute));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(copy.Get(), &control, &revision));
    EXPECT_TRUE(control & SE_SELF_RELATIVE);
    EXPECT_TRUE(control & SE_DACL_PRESENT);
    // A failed copy also drops the descriptor held before, leaving the object empty.
    EXPECT_FALSE(copy.CopyFrom(nullptr));
    EXPECT_FALSE(static_cast<bool>(copy));
}

TEST(WorkerThreadCreation, UnreadableSecurityFallsBackToDefault)
{
    rv::CSelfRelativeSecurityDescriptor copy;
    EXPECT_FALSE(rv::ReadThreadDacl(nullptr, copy));
    const int before = routine_runs.load();
    rv::CUniqueHandle thread(rv::CreateWorkerThreadWithSecurityOf(nullptr, &CountingRoutine, nullptr));
    ASSERT_TRUE(static_cast<bool>(thread));
    ASSERT_EQ(WaitForSingleObject(thread.Get(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(routine_runs.load(), before + 1);
}

namespace {
using LdrLockLoaderLockFn = LONG(NTAPI *)(ULONG, ULONG *, ULONG_PTR *);
using LdrUnlockLoaderLockFn = LONG(NTAPI *)(ULONG, ULONG_PTR);
}  // namespace

// A new thread cannot begin while another holds the loader lock: it signals only after
// Start has given up on it. It must then end without serving, and the worker keeps it
// until it has.
TEST(WorkerThreadCreation, ThreadThatComesUpAfterStartGaveUpEndsUnserved)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto lock_loader = reinterpret_cast<LdrLockLoaderLockFn>(reinterpret_cast<void *>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    auto unlock_loader = reinterpret_cast<LdrUnlockLoaderLockFn>(reinterpret_cast<void *>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    if (!lock_loader || !unlock_loader)
        GTEST_SKIP() << "the loader lock cannot be held here";

    // Declared before the worker, so it is destroyed after it and outlives any thread that may
    // still call it.
    FakeOwner owner;
    FakeWorker worker(&owner);
    ULONG_PTR cookie = 0;
    ASSERT_EQ(lock_loader(0, nullptr, &cookie), 0);
    const ULONGLONG before = Now();
    // No assertion may stand between locking and unlocking: a failing ASSERT would return with the
    // loader lock held. The results are therefore kept in locals and checked afterwards.
    const int started = worker.Start();
    const ULONGLONG waited = Now() - before;
    unlock_loader(0, cookie);

    EXPECT_EQ(started, static_cast<int>(0x80070235));
    EXPECT_GE(waited, 1900u);
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.FireEventAndWait(Read(1, 5)), rv::kXuNoWorker);
    // The late thread can only run now that the lock is free, so its end is polled for.
    EXPECT_TRUE(Eventually([&] { return worker.AbandonedThreads() == 0; }));

    // The worker starts afresh and only the new thread serves.
    ASSERT_EQ(worker.Start(), 0);
    EXPECT_EQ(worker.FireEventAndWait(Read(1, 5)), 5);
    // One request in total: the one refused after the failed start was neither queued nor
    // performed later.
    EXPECT_EQ(owner.Started().size(), 1u);
}
