#include "discovery/camera_map.h"

#include <cstring>

#include "camera/camera.h"
#include "common/process_end.h"

CRvCameraMap::~CRvCameraMap()
{
    // A camera's release stops its graph and its worker, which a process that ends has
    // ended already: the cameras are left to the system with the process.
    if (rv::ProcessIsEnding())
        return;
    Clear();
}

bool CRvCameraMap::ReleaseEntry(camera *&entry)
{
    try {
        if (kind_ == Kind::Registry)
            entry->ReleaseFromRegistry();
        else
            entry->Release();
    } catch (...) {
        return false;
    }
    entry = nullptr;
    return true;
}

int CRvCameraMap::Add(camera *cam)
{
    if (!cam)
        return -1;
    rv::AutoLock lock(*this);
    if (Find(cam))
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
    rv::AutoLock lock(*this);
    for (camera *entry : entries_) {
        if (entry && std::strcmp(entry->identity.device_path, cam->identity.device_path) == 0)
            return true;
    }
    return false;
}

void CRvCameraMap::Clear()
{
    rv::AutoLock lock(*this);
    for (camera *&entry : entries_) {
        if (entry && !ReleaseEntry(entry))
            entry = nullptr;  // Clear empties the map whatever a release raised
    }
    entries_.clear();
}

int CRvCameraMap::Count()
{
    rv::AutoLock lock(*this);
    return static_cast<int>(entries_.size());
}

camera *CRvCameraMap::GetByIndex(int index)
{
    rv::AutoLock lock(*this);
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return nullptr;
    return entries_[static_cast<size_t>(index)];
}

camera *CRvCameraMap::GetByVendorProduct(unsigned short vid, unsigned short pid)
{
    rv::AutoLock lock(*this);
    for (camera *entry : entries_) {
        if (entry && entry->identity.vid == vid && entry->identity.pid == pid)
            return entry;
    }
    return nullptr;
}

camera *CRvCameraMap::Lookup(const camera *handle)
{
    rv::AutoLock lock(*this);
    for (camera *entry : entries_) {
        if (entry && entry == handle) {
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
    rv::AutoLock lock(*this);
    for (size_t i = 0; i < entries_.size();) {
        camera *&entry = entries_[i];
        if (!entry || fresh.Find(entry)) {
            ++i;
            continue;
        }
        if (!ReleaseEntry(entry)) {
            ++i;  // it stays registered; the pass goes on
            continue;
        }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (int i = 0; i < fresh.Count(); ++i)
        Add(fresh.GetByIndex(i));
}
