// camera::RvKsProperty: one kernel-streaming property request on the reader's extension
// unit, sent to the node's kernel handle as overlapped I/O and bounded in time.
#include <windows.h>
#include <winioctl.h>

#include <memory>
#include <new>
#include <vector>

#include "camera/camera.h"
#include "common/hresult.h"
#include "common/lock.h"
#include "platform/os.h"
#include "trace/trace.h"

namespace {

static_assert(IOCTL_KS_PROPERTY == 0x002F0003, "the kernel-streaming property request");

constexpr DWORD kCompletionWaitMs = 500;
// How long a cancelled request is given to complete before it is parked.
constexpr DWORD kCancelledCompletionWaitMs = 500;

// Everything the device may still write into while a request is in flight. It lives on
// the heap so that a cancelled request that completes late finds it intact; the object
// reference keeps the kernel handle open while the request is served.
struct CKsPropertyIo {
    OVERLAPPED overlapped{};
    KSP_NODE request{};
    XuControlBlock block{};
    DWORD returned = 0;
    rv::UniqueHandle event;
    rv::ComPtr<IKsObject> object;
};

// Cancelled requests the device has not completed yet. After CancelIo a request is over
// only once the device has completed it, so its record stays allocated until then: it is
// freed by the next request of any camera once its event is signalled, or at unload. A
// record parked here holds no reference to the node, so the node's handle closes with its
// camera, and closing the handle ends whatever the device still holds on it. One still
// pending at unload is left allocated: the device may still write into it.
class CParkedRequests {
public:
    CParkedRequests() = default;
    CParkedRequests(const CParkedRequests &) = delete;
    CParkedRequests &operator=(const CParkedRequests &) = delete;
    ~CParkedRequests()
    {
        Reap();
        for (auto &io : parked_)
            io.release();
    }

    void Park(std::unique_ptr<CKsPropertyIo> io)
    {
        io->object = nullptr;
        rv::AutoLock lock(lock_);
        ReapLocked();
        try {
            parked_.push_back(std::move(io));
        } catch (...) {
            io.release();  // no room to keep it: lost, never freed under a pending I/O
        }
    }

    void Reap()
    {
        rv::AutoLock lock(lock_);
        ReapLocked();
    }

private:
    void ReapLocked()
    {
        std::erase_if(parked_, [](const std::unique_ptr<CKsPropertyIo> &io) {
            return WaitForSingleObject(io->event.Get(), 0) == WAIT_OBJECT_0;
        });
    }

    CSimpleLockObject lock_;
    std::vector<std::unique_ptr<CKsPropertyIo>> parked_;
};

CParkedRequests g_parkedRequests;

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
