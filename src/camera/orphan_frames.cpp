#include "camera/orphan_frames.h"

#include "common/process_end.h"
#include "common/static_order.h"

namespace rv {

COrphanFrames g_orphanFrames RV_STATIC_ORDER(RV_ORDER_ORPHAN_FRAMES);

COrphanFrames::~COrphanFrames()
{
    // The library goes: no caller can give these back any more. When the process ends,
    // the memory goes with it.
    if (rv::ProcessIsEnding())
        return;
    for (BYTE *buffer : buffers_)
        delete[] buffer;
}

void COrphanFrames::Adopt(std::vector<BYTE *> &buffers) noexcept
{
    rv::CAutoLock lock(lock_);
    for (BYTE *buffer : buffers) {
        try {
            buffers_.insert(buffer);
        } catch (...) {
            // Without room to remember it the buffer stays the caller's for good: never
            // free memory a caller may be reading.
        }
    }
    buffers.clear();
}

bool COrphanFrames::Free(const void *buffer) noexcept
{
    BYTE *found = nullptr;
    {
        rv::CAutoLock lock(lock_);
        auto it = buffers_.find(static_cast<BYTE *>(const_cast<void *>(buffer)));
        if (it == buffers_.end())
            return false;
        found = *it;
        buffers_.erase(it);
    }
    delete[] found;
    return true;
}

std::size_t COrphanFrames::Count()
{
    rv::CAutoLock lock(lock_);
    return buffers_.size();
}

}  // namespace rv
