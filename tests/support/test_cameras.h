#pragma once
// Cameras made by hand for unit tests that bypass enumeration, and a way to watch their
// destruction.
#include <cstdio>
#include <cstring>

#include "camera/camera.h"

namespace rvtest {

// A camera with identity filled in as enumeration would, not yet referenced. The key
// text stands in the serial number's place with the path, less the backslashes that a
// kernel object name may not hold (it names the camera's "in use" mutex).
inline camera *MakeCamera(const char *path, unsigned short vid = 0x1ACE, unsigned short pid = 0x000D)
{
    auto *cam = new camera();
    std::snprintf(cam->device_path, sizeof cam->device_path, "%s", path);
    cam->vid = vid;
    cam->pid = pid;
    std::snprintf(cam->filename, sizeof cam->filename, "%04x&%04x&0100&{%s}", vid, pid, path);
    for (char *c = cam->filename; *c; ++c) {
        if (*c == '\\')
            *c = '_';
    }
    return cam;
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
    LONG OtherReferences() const { return cam_->ref_count - 1; }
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
