#pragma once
// Interface members of a camera are replaced by Close while other threads may be inside
// an operation; an operation reads them under the camera lock and works on a reference of
// its own, so no release runs under the lock.
#include "camera/camera.h"
#include "common/lock.h"

namespace rv {

template <class T>
ComPtr<T> Snapshot(camera &cam, const ComPtr<T> &member)
{
    AutoLock lock(cam);
    return member;
}

}  // namespace rv
