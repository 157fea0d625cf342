#pragma once
// CXuChannel: a camera's way to its reader's extension unit. It owns the unit's control
// interface and node, the timed-out mark, the worker that performs requests and the
// transport that sends them. Its own lock serialises the requests and guards the control;
// no camera lock is taken on the way, so a slow or hanging unit delays only the
// extension-unit callers, never frame delivery or the frame queue.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/com_ptr.h"
#include "common/lock.h"
#include "platform/dshow_interfaces.h"
#include "xu/io_request.h"
#include "xu/working_thread.h"

namespace rv {

namespace xu {
struct CKsPropertyIo;
}

class CXuChannel final : private IXuRequestPerformer {
public:
    CXuChannel();
    ~CXuChannel();
    CXuChannel(const CXuChannel &) = delete;
    CXuChannel &operator=(const CXuChannel &) = delete;

    // A fresh open: the unit's requests may go through again (the mark is cleared) and the
    // worker starts. The control and node have been set by then. The worker's start code:
    // 0 started, 1 running already, 0x80070235 no start in time (requests then fail on
    // their own).
    std::int32_t Start();
    // The unit found at open: its control interface and the node its requests address.
    void Bind(rv::CComPtr<IKsControl> control, std::uint32_t node) EXCLUDES(lock_);
    bool HasControl() EXCLUDES(lock_);
    // Stops the worker (a request in flight ends within its own limits first) and clears
    // the mark. The control stays until ReleaseControl.
    void Stop();
    // Lets the control go; after Stop.
    void ReleaseControl() EXCLUDES(lock_);
    // True once a Stop had to end the worker by force.
    bool WorkerTerminated() const { return worker_terminated_; }
    // The reader is gone: every request fails at once, without asking the device, until
    // the next Start.
    void MarkDeviceLost() { device_lost_.store(true); }
    // True once a request found no answer within its limit, until the next Start.
    bool TimedOut() const { return xu_timed_out_.load(); }

    // On the caller's thread: queue a request for the worker and wait for its result. S_OK
    // with the register's value (a write: 0); the system's code of a transfer that failed
    // (its 500 ms time-out: WAIT_TIMEOUT's), E_FAIL once the unit is marked,
    // kXuRequestFailed for a request refused or a reply too short; the worker's own
    // failures (kXuNoResultInTime, kXuNoWorker, kXuWorkerOutOfMemory) as they are. A
    // failure writes 0.
    HRESULT SensorRead(int address, int *value);
    HRESULT SensorWrite(int address, int value, int *result);
    // Reads length bytes in 8-byte chunks; the last chunk's result, or the first failure.
    HRESULT FlashRead(int address, int length, void *destination, int *result);

    // One property request on the unit's node, bounded in time.
    HRESULT RvKsProperty(KSP_NODE &request, XuControlBlock &block, ULONG *bytes_returned) EXCLUDES(lock_);

    // For tests, which make what the callers cannot make on purpose: the channel held as a
    // request in progress would hold it (longer than a bounded transfer can), a request
    // whose caller no longer waits (the worker's QueueEvent answer), and the number of
    // requests waiting for the worker, so a test knows its own request is queued behind.
    void LockForTesting() ACQUIRE(lock_) { lock_.Lock(); }
    void UnlockForTesting() RELEASE(lock_) { lock_.Unlock(); }
    std::int32_t QueueUnawaitedForTesting(const io_thread_data &request) { return worker_.QueueEvent(request); }
    std::size_t QueuedForTesting() { return worker_.QueuedForTesting(); }

private:
    // On the worker thread, each under the channel lock.
    std::int32_t XuSensorReadThreadProc(const io_thread_data &request) override EXCLUDES(lock_);
    std::int32_t XuSensorWriteThreadProc(const io_thread_data &request) override EXCLUDES(lock_);

    // Serialises the transfers and guards the control and the transfer record.
    CSimpleLockObject lock_{rv::LockRank::XuChannel};

    // Takes the lock for one request on the worker; false when Stop asked the worker to
    // end before the lock could be had.
    bool LockForRequest() TRY_ACQUIRE(true, lock_);
    void AbandonControl();
    HRESULT SendLocked(KSP_NODE &request, XuControlBlock &block, ULONG *bytes_returned) REQUIRES(lock_);

    rv::CComPtr<IKsControl> pKsControl_ GUARDED_BY(lock_);
    std::uint32_t xu_node_id_ GUARDED_BY(lock_) = 0;
    // Set when a request found no answer within its limit; every later request fails at
    // once until the next Start. Read without the lock by the caller's fast path.
    std::atomic<bool> xu_timed_out_{false};
    std::atomic<bool> device_lost_{false};
    CRvWorkingThread worker_{this};

    // The transfer record of the last request, kept for the next one while the device is
    // done with it; a request left pending after a cancel keeps its own for good.
    std::unique_ptr<rv::xu::CKsPropertyIo> spare_io_ GUARDED_BY(lock_);
    // True once Stop had to end the worker by force: its lock and the control may have
    // been left mid-use, so neither is touched again.
    bool worker_terminated_ = false;
};

}  // namespace rv
