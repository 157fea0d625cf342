#pragma once
// COrphanFrames: frame buffers a caller held when their camera left the registry (or was
// destroyed). The caller may still be reading one, so it cannot go with its camera; and
// the caller can no longer give it back to a camera, for the handle is stale. It is kept here instead and
// freed when the caller hands it to camera_put_image all the same (which still answers
// -1 for the stale handle), or when the library is unloaded.
#include <windows.h>

#include <set>
#include <vector>

#include "common/lock.h"

namespace rv {

class COrphanFrames {
public:
    COrphanFrames() = default;
    ~COrphanFrames();
    COrphanFrames(const COrphanFrames &) = delete;
    COrphanFrames &operator=(const COrphanFrames &) = delete;

    // Takes over the buffers; the vector is left empty. Called when a camera leaves the
    // registry and when it is destroyed.
    void Adopt(std::vector<BYTE *> &buffers) noexcept EXCLUDES(lock_);
    // Frees `buffer` if it is an orphan; true when it was.
    bool Free(const void *buffer) noexcept EXCLUDES(lock_);
    std::size_t Count() EXCLUDES(lock_);

private:
    CSimpleLockObject lock_{rv::LockRank::OrphanFrames};
    std::set<BYTE *> buffers_ GUARDED_BY(lock_);
};

// The process-wide instance, a static object of the library (common/static_order.h): built
// before the registry and destroyed after it, so cameras destroyed at unload still reach
// it.
extern COrphanFrames g_orphanFrames;

}  // namespace rv
