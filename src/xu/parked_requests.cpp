#include "xu/parked_requests.h"

#include <utility>

#include "common/process_end.h"
#include "common/static_order.h"

namespace rv {

CParkedRequests g_parkedRequests RV_STATIC_ORDER(RV_ORDER_PARKED_REQUESTS);

using rv::xu::CKsPropertyIo;

CParkedRequests::~CParkedRequests()
{
    // At the end of the process another thread may have been ended holding the lock; the
    // system takes the records back with the process.
    if (!rv::ProcessIsEnding())
        Reap();
    for (auto &io : parked_)
        io.release();
}

void CParkedRequests::Park(std::unique_ptr<CKsPropertyIo> io) noexcept
{
    io->object = nullptr;
    rv::CAutoLock lock(lock_);
    ReapLocked();
    try {
        parked_.push_back(std::move(io));
    } catch (...) {
        io.release();  // no room to keep it: lost, never freed under a pending I/O
    }
}

void CParkedRequests::Reap() noexcept
{
    rv::CAutoLock lock(lock_);
    ReapLocked();
}

void CParkedRequests::ReapLocked() noexcept
{
    std::erase_if(parked_, [](const std::unique_ptr<CKsPropertyIo> &io) {
        return WaitForSingleObject(io->event.Get(), 0) == WAIT_OBJECT_0;
    });
}

}  // namespace rv
