#pragma once
// CRvCameraMap: ordered, lock-protected collection of cameras, each entry holding one
// reference. The process-wide registry is one; each enumeration builds a short-lived one
// and merges it in. Lookups compare addresses and never dereference a handle.
#include <vector>

#include "common/lock.h"

struct camera;

class CRvCameraMap : public CSimpleLockObject {
public:
    // The registry tells a camera that it leaves (camera::ReleaseFromRegistry); a fresh map
    // of an enumeration only drops its reference, also on cameras merged into the registry.
    enum class Kind { Fresh, Registry };
    explicit CRvCameraMap(Kind kind = Kind::Fresh)
        : CSimpleLockObject(kind == Kind::Registry ? rv::LockRank::Registry : rv::LockRank::FreshRegistry), kind_(kind)
    {
    }
    virtual ~CRvCameraMap();

    // Appends cam with a reference of the map's own; -1 for null or a duplicate
    // device_path (the caller keeps cam), else the new number of entries.
    int Add(camera *cam);
    bool Find(const camera *cam);
    void Clear();
    int Count();
    camera *GetByIndex(int index);
    camera *GetByVendorProduct(unsigned short vid, unsigned short pid);
    // The registered camera at that address with one reference added for the caller.
    camera *Lookup(const camera *handle);
    // Keeps the cameras fresh found again, releases the vanished ones, appends the new.
    void Merge(CRvCameraMap &fresh);

private:
    // Drops the map's reference and clears the entry; false (entry kept) when the release
    // raised, which is swallowed so that one broken camera does not stop the others.
    bool ReleaseEntry(camera *&entry);
    const Kind kind_;
    std::vector<camera *> entries_;
};
