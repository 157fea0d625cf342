#pragma once
// Cameras made by hand for unit tests that bypass enumeration, and a way to watch their
// destruction.
#include <cstdio>
#include <cstring>
#include <string>

#include "camera/camera.h"
#include "camera/reader_use_mark.h"
#include "common/unique_handle.h"

namespace rvtest {

// Test processes run side by side, and the key text names a machine-wide mutex: each test
// process and the children it starts (which inherit its environment) share one tag that
// no other test process uses.
inline const char *InstanceTag()
{
    static const std::string tag = [] {
        char value[32] = {};
        const DWORD length = GetEnvironmentVariableA("RVTEST_INSTANCE", value, sizeof value);
        if (length == 0 || length >= sizeof value) {
            std::snprintf(value, sizeof value, "%lu", GetCurrentProcessId());
            SetEnvironmentVariableA("RVTEST_INSTANCE", value);
        }
        return std::string(value);
    }();
    return tag.c_str();
}

// An identity filled in as enumeration would. The key text stands in the serial number's
// place with the path and the instance tag, less the backslashes that a kernel object name
// may not hold (it names the "in use" mutex).
inline rv::CCameraIdentity MakeIdentity(const char *path, unsigned short vid = 0x1ACE, unsigned short pid = 0x000D,
                                    unsigned short revision = 0)
{
    rv::CCameraIdentity identity;
    std::snprintf(identity.device_path, sizeof identity.device_path, "%s", path);
    identity.vid = vid;
    identity.pid = pid;
    identity.revision = revision;
    std::snprintf(identity.filename, sizeof identity.filename, "%04x&%04x&0100&{%s:%s}", vid, pid, InstanceTag(),
                  path);
    for (char *c = identity.filename; *c; ++c) {
        if (*c == '\\')
            *c = '_';
    }
    return identity;
}

// A camera with that identity, not yet referenced.
inline camera *MakeCamera(const char *path, unsigned short vid = 0x1ACE, unsigned short pid = 0x000D,
                          unsigned short revision = 0)
{
    return new camera(MakeIdentity(path, vid, pid, revision));
}

// The references others hold on a camera that someone references, seen as a COM caller
// sees them: the count a release answers after an AddRef of the caller's own.
inline LONG References(camera *cam)
{
    cam->AddRef();
    return static_cast<LONG>(cam->Release());
}

// Whether the camera's reader carries a trusted "in use" mark at any of its names, as
// another process's open would find it; the look leaves no mark of its own behind.
inline bool ReaderMarked(const camera &cam)
{
    rv::CUniqueHandle probe;
    const rv::ReaderUseMark found = rv::TakeReaderUseMark(cam.Identity().filename, probe);
    if (probe)
        ReleaseMutex(probe.Get());
    return found == rv::ReaderUseMark::InUse;
}

// Holds a reference of its own so a test can see when others drop theirs: the camera is
// destroyed exactly when the watcher's release returns 0.
class CameraWatch {
public:
    explicit CameraWatch(camera *cam) : cam_(cam) { cam_->AddRef(); }
    ~CameraWatch()
    {
        if (cam_)
            cam_->Release();
    }
    // References held by others.
    LONG OtherReferences() const { return References(cam_) - 1; }
    // Drops the watcher's reference; true if that destroyed the camera.
    bool ReleaseAndCheckDestroyed()
    {
        camera *cam = cam_;
        cam_ = nullptr;
        return cam->Release() == 0;
    }
    camera *Get() const { return cam_; }

private:
    camera *cam_;
};

}  // namespace rvtest
