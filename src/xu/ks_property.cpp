// camera::RvKsProperty: one kernel-streaming property request on the reader's extension
// unit, sent to the node's kernel handle as overlapped I/O and bounded in time.
#include <windows.h>
#include <winioctl.h>

#include <memory>
#include <new>

#include "camera/camera.h"
#include "common/hresult.h"
#include "platform/os.h"
#include "trace/trace.h"
#include "xu/parked_requests.h"

namespace {

static_assert(IOCTL_KS_PROPERTY == 0x002F0003, "the kernel-streaming property request");

constexpr DWORD kCompletionWaitMs = 500;
// How long a cancelled request is given to complete before it is parked.
constexpr DWORD kCancelledCompletionWaitMs = 500;

void SettleCancelledRequest(std::unique_ptr<CKsPropertyIo> io, CTraceScope &scope)
{
    if (WaitForSingleObject(io->event.Get(), kCancelledCompletionWaitMs) == WAIT_OBJECT_0)
        return;
    scope.Message("!!! cancelled request still pending");
    g_parkedRequests.Park(std::move(io));
}

}  // namespace

HRESULT camera::RvKsProperty(KSP_NODE &request, XuControlBlock &block, ULONG *bytes_returned)
{
    CTraceScope scope("camera::RvKsProperty", 10);
    if (!pKsControl)
        return E_INVALIDARG;
    {
        rv::AutoLock lock(*this);
        if (xu_timed_out)
            return E_FAIL;
    }
    if (bytes_returned)
        *bytes_returned = 0;

    g_parkedRequests.Reap();
    std::unique_ptr<CKsPropertyIo> io(new (std::nothrow) CKsPropertyIo);
    if (!io)
        return E_OUTOFMEMORY;
    const HRESULT queried = pKsControl.As(io->object);
    if (FAILED(queried))
        return queried;
    const HANDLE device = io->object->KsGetObjectHandle();

    io->event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!io->event)
        return rv::HResultFromWin32(static_cast<std::int32_t>(GetLastError()));
    io->overlapped.hEvent = io->event.Get();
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
            scope.Message("DeviceIoControl() failed, error: 0x%x", static_cast<unsigned>(error));
            result = rv::HResultFromWin32(static_cast<std::int32_t>(error));
        } else {
            const DWORD wait = WaitForSingleObject(io->event.Get(), kCompletionWaitMs);
            if (wait != WAIT_OBJECT_0) {
                rv::os::CancelIo(device);
                result = rv::HResultFromWin32(static_cast<std::int32_t>(wait));
                {
                    rv::AutoLock lock(*this);
                    xu_timed_out = true;
                    scope.Message("!!! timeout");
                }
                SettleCancelledRequest(std::move(io), scope);
            } else {
                SetLastError(ERROR_SUCCESS);
                const BOOL done = rv::os::GetOverlappedResult(device, &io->overlapped, &io->returned, TRUE);
                const DWORD overlapped_error = GetLastError();
                if (!done) {
                    scope.Message("!!! operation failed");
                    result = rv::HResultFromWin32(static_cast<std::int32_t>(overlapped_error));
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
    if (TraceIsOn())
        scope.Error("camera::RvKsProperty", result);
    return result;
}
