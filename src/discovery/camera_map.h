#pragma once
// CRvCameraMap: ordered, lock-protected collection of cameras, each entry holding one
// reference. The process-wide registry is one; each enumeration builds a short-lived one
// and merges it in. Lookups compare addresses and never dereference a handle.
//
// A camera that leaves the map is taken out under the lock and let go after it: its
// release may stop its graph and its worker, which takes seconds, and every export of
// every camera looks its handle up here meanwhile.
#include <cstddef>
#include <vector>

#include "common/lock.h"

struct camera;

namespace rv {

class CRvCameraMap {
public:
    // The registry tells a camera that it leaves (camera::ReleaseFromRegistry); a fresh map
    // of an enumeration only drops its reference, also on cameras merged into the registry.
    enum class Kind { Fresh, Registry };
    explicit CRvCameraMap(Kind kind = Kind::Fresh)
        : lock_(kind == Kind::Registry ? rv::LockRank::Registry : rv::LockRank::FreshRegistry), kind_(kind)
    {
    }
    virtual ~CRvCameraMap();
    CRvCameraMap(const CRvCameraMap &) = delete;
    CRvCameraMap &operator=(const CRvCameraMap &) = delete;

    // Appends cam with a reference of the map's own; -1 for null or a duplicate
    // device_path (the caller keeps cam), else the new number of entries.
    int Add(camera *cam) EXCLUDES(lock_);
    bool Find(const camera *cam) EXCLUDES(lock_);
    void Clear() EXCLUDES(lock_);
    int Count() EXCLUDES(lock_);
    camera *GetByIndex(int index) EXCLUDES(lock_);
    camera *GetByVendorProduct(unsigned short vid, unsigned short pid) EXCLUDES(lock_);
    // The registered camera at that address with one reference added for the caller.
    camera *Lookup(const camera *handle) EXCLUDES(lock_);
    // Keeps the cameras fresh found again, releases the vanished ones, appends the new.
    void Merge(CRvCameraMap &fresh) EXCLUDES(lock_);
    // The device path of the camera at index, copied under the lock; false out of range.
    bool DevicePathAt(int index, char (&path)[128]) EXCLUDES(lock_);

private:
    int AddLocked(camera *cam) REQUIRES(lock_);
    bool FindLocked(const camera *cam) REQUIRES(lock_);
    // Drops the map's references on cameras that have left it, outside the lock. What a
    // release raises is swallowed, so that one broken camera does not stop the others.
    struct CLeavingCamera {
        camera *cam = nullptr;
        bool capturing = false;
    };
    // Under the lock: the camera leaves the map (for the registry: LeaveRegistry).
    CLeavingCamera Leave(camera *cam) REQUIRES(lock_);
    void ReleaseLeaving(const CLeavingCamera *leaving, std::size_t count) EXCLUDES(lock_);

    CSimpleLockObject lock_;
    const Kind kind_;
    std::vector<camera *> entries_ GUARDED_BY(lock_);
};

}  // namespace rv
