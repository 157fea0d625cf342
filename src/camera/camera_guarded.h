#pragma once
// Interface members of a camera are replaced by Close while other threads may be inside
// an operation; these helpers read and clear them under the camera lock, so an operation
// works on a reference of its own and no release runs under the lock.
#include "camera/camera.h"
#include "common/lock.h"

namespace rv {

template <class T>
ComPtr<T> Snapshot(camera &cam, const ComPtr<T> &member)
{
    AutoLock lock(cam);
    return member;
}

// Takes the member out under the lock and releases it after leaving it.
template <class T>
void TakeAndRelease(camera &cam, ComPtr<T> &member)
{
    ComPtr<T> taken;
    {
        AutoLock lock(cam);
        taken.Swap(member);
    }
}

}  // namespace rv
