#include "discovery/camera_map.h"

#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "camera/camera.h"
#include "common/process_end.h"

namespace rv {

CRvCameraMap::~CRvCameraMap()
{
    // A camera's release stops its graph and its worker, which a process that ends has
    // ended already: the cameras are left to the system with the process.
    if (rv::ProcessIsEnding())
        return;
    Clear();
}

CRvCameraMap::CLeavingCamera CRvCameraMap::Leave(camera *cam)
{
    return CLeavingCamera{cam, kind_ == Kind::Registry && cam->LeaveRegistry()};
}

void CRvCameraMap::ReleaseLeaving(const CLeavingCamera *leaving, std::size_t count)
{
    for (const CLeavingCamera &gone : std::span(leaving, count)) {
        try {
            if (kind_ == Kind::Registry)
                gone.cam->ReleaseFromRegistry(gone.capturing);
            else
                gone.cam->Release();
        } catch (...) {
        }
    }
}

int CRvCameraMap::Add(camera *cam)
{
    if (!cam)
        return -1;
    rv::CAutoLock lock(lock_);
    return AddLocked(cam);
}

int CRvCameraMap::AddLocked(camera *cam)
{
    if (FindLocked(cam))
        return -1;
    try {
        entries_.push_back(cam);
    } catch (...) {
        return -1;  // no room for one more entry: the caller still owns cam
    }
    cam->AddRef();
    return static_cast<int>(entries_.size());
}

bool CRvCameraMap::Find(const camera *cam)
{
    rv::CAutoLock lock(lock_);
    return FindLocked(cam);
}

bool CRvCameraMap::FindLocked(const camera *cam)
{
    for (camera *entry : entries_) {
        if (std::strcmp(entry->Identity().device_path, cam->Identity().device_path) == 0)
            return true;
    }
    return false;
}

void CRvCameraMap::Clear()
{
    // A few at a time, so that no allocation can fail on the way: every camera leaves.
    for (;;) {
        std::array<CLeavingCamera, 8> batch;
        std::size_t count = 0;
        {
            rv::CAutoLock lock(lock_);
            while (!entries_.empty() && count < batch.size()) {
                batch[count++] = Leave(entries_.front());
                entries_.erase(entries_.begin());
            }
        }
        if (count == 0)
            return;
        ReleaseLeaving(batch.data(), count);
    }
}

int CRvCameraMap::Count()
{
    rv::CAutoLock lock(lock_);
    return static_cast<int>(entries_.size());
}

camera *CRvCameraMap::GetByIndex(int index)
{
    rv::CAutoLock lock(lock_);
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return nullptr;
    return entries_[static_cast<size_t>(index)];
}

bool CRvCameraMap::DevicePathAt(int index, char (&path)[128])
{
    rv::CAutoLock lock(lock_);
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return false;
    static_assert(sizeof path == sizeof entries_[0]->Identity().device_path, "a device path is 128 bytes");
    std::memcpy(path, entries_[static_cast<size_t>(index)]->Identity().device_path, sizeof path);
    return true;
}

camera *CRvCameraMap::GetByVendorProduct(unsigned short vid, unsigned short pid)
{
    rv::CAutoLock lock(lock_);
    for (camera *entry : entries_) {
        if (entry->Identity().vid == vid && entry->Identity().pid == pid)
            return entry;
    }
    return nullptr;
}

camera *CRvCameraMap::Lookup(const camera *handle)
{
    rv::CAutoLock lock(lock_);
    for (camera *entry : entries_) {
        if (entry == handle) {
            // Taken under the lock, so a concurrent Merge or Clear cannot destroy the
            // camera before the caller is done with it.
            entry->AddRef();
            return entry;
        }
    }
    return nullptr;
}

void CRvCameraMap::Merge(CRvCameraMap &fresh)
{
    std::vector<CLeavingCamera> leaving;
    {
        rv::CAutoLock lock(lock_);
        // Room for every entry that may leave, made before anything changes: the pass
        // below cannot fail half-way.
        leaving.reserve(entries_.size());
        for (size_t i = 0; i < entries_.size();) {
            if (fresh.Find(entries_[i])) {
                ++i;
                continue;
            }
            leaving.push_back(Leave(entries_[i]));
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        for (int i = 0; i < fresh.Count(); ++i) {
            if (camera *found = fresh.GetByIndex(i))
                AddLocked(found);
        }
    }
    ReleaseLeaving(leaving.data(), leaving.size());
}

}  // namespace rv
