// The channel's transport: one kernel-streaming property request on the reader's extension
// unit, sent to the node's kernel handle as overlapped I/O and bounded in time.
#include <windows.h>
#include <winioctl.h>

#include <memory>
#include <new>

#include "common/hresult.h"
#include "platform/os.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"
#include "xu/ks_property_io.h"
#include "xu/parked_requests.h"
#include "xu/xu_channel.h"

namespace rv {

namespace {

using rv::xu::CKsPropertyIo;

static_assert(IOCTL_KS_PROPERTY == 0x002F0003, "the kernel-streaming property request");

constexpr DWORD kCompletionWaitMs = 500;
// How long a cancelled request is given to complete before it is parked.
constexpr DWORD kCancelledCompletionWaitMs = 500;

// After CancelIo the request is over only once the device has completed it: a record the
// device has not completed in time is parked until it has. Gives the record back when the
// device has completed the request after all.
std::unique_ptr<CKsPropertyIo> SettleCancelledRequest(std::unique_ptr<CKsPropertyIo> io, CTraceScope &scope)
{
    if (WaitForSingleObject(io->event.Get(), kCancelledCompletionWaitMs) == WAIT_OBJECT_0)
        return io;
    scope.Message(rv::trace_text::xu::kCancelledStillPending);
    g_parkedRequests.Park(std::move(io));
    return nullptr;
}

// The spare record if there is one, else a new one with its event; null when none can
// be had (error tells why).
std::unique_ptr<CKsPropertyIo> TakeRecord(std::unique_ptr<CKsPropertyIo> &spare, HRESULT &error)
{
    std::unique_ptr<CKsPropertyIo> io = std::move(spare);
    if (!io) {
        io.reset(new (std::nothrow) CKsPropertyIo);
        if (!io) {
            error = E_OUTOFMEMORY;
            return nullptr;
        }
        io->event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!io->event) {
            error = rv::HResultFromWin32(static_cast<std::int32_t>(GetLastError()));
            return nullptr;
        }
    }
    // The device resets the event as it takes the request; the rest starts afresh.
    io->overlapped = OVERLAPPED{};
    io->overlapped.hEvent = io->event.Get();
    io->returned = 0;
    return io;
}

}  // namespace

HRESULT CXuChannel::RvKsProperty(KSP_NODE &request, XuControlBlock &block, ULONG *bytes_returned)
{
    rv::CAutoLock lock(lock_);
    return SendLocked(request, block, bytes_returned);
}

HRESULT CXuChannel::SendLocked(KSP_NODE &request, XuControlBlock &block, ULONG *bytes_returned)
{
    CTraceScope scope(rv::trace_text::xu::kTransport, 10);
    if (!pKsControl_)
        return E_INVALIDARG;
    if (xu_timed_out_.load())
        return E_FAIL;
    if (bytes_returned)
        *bytes_returned = 0;

    g_parkedRequests.Reap();
    HRESULT made = S_OK;
    std::unique_ptr<CKsPropertyIo> io = TakeRecord(spare_io_, made);
    if (!io)
        return made;
    // The kernel object handle is the control's; the reference keeps it open as long as
    // the record may be written into.
    io->object = nullptr;
    const HRESULT queried = pKsControl_.As(io->object);
    if (FAILED(queried)) {
        spare_io_ = std::move(io);
        return queried;
    }
    const HANDLE device = io->object->KsGetObjectHandle();
    io->request = request;
    io->block = block;

    HRESULT result = S_OK;
    bool completed = false;
    if (rv::os::DeviceIoControl(device, IOCTL_KS_PROPERTY, &io->request, sizeof io->request, &io->block,
                                sizeof io->block, &io->returned, &io->overlapped)) {
        completed = true;
    } else {
        const DWORD error = GetLastError();
        if (error != ERROR_SUCCESS && error != ERROR_IO_PENDING) {
            scope.Message(rv::trace_text::xu::kDeviceIoControlFailed, static_cast<unsigned>(error));
            result = rv::HResultFromWin32(static_cast<std::int32_t>(error));
        } else {
            const DWORD wait = WaitForSingleObject(io->event.Get(), kCompletionWaitMs);
            if (wait != WAIT_OBJECT_0) {
                rv::os::CancelIo(device);
                result = rv::HResultFromWin32(static_cast<std::int32_t>(wait));
                xu_timed_out_.store(true);
                scope.Message(rv::trace_text::xu::kTimeout);
                io = SettleCancelledRequest(std::move(io), scope);
            } else {
                SetLastError(ERROR_SUCCESS);
                const BOOL done = rv::os::GetOverlappedResult(device, &io->overlapped, &io->returned, TRUE);
                const DWORD overlapped_error = GetLastError();
                if (!done) {
                    scope.Message(rv::trace_text::xu::kOperationFailed);
                    // A failure the system gave no code for still fails: nothing was written.
                    result = overlapped_error != ERROR_SUCCESS
                                 ? rv::HResultFromWin32(static_cast<std::int32_t>(overlapped_error))
                                 : E_FAIL;
                } else {
                    completed = true;
                }
            }
        }
    }

    if (completed) {
        block = io->block;
        if (bytes_returned)
            *bytes_returned = io->returned;
    }
    spare_io_ = std::move(io);
    if (TraceIsOn())
        scope.Error(rv::trace_text::xu::kTransport, result);
    return result;
}

}  // namespace rv
