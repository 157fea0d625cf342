#pragma once
// The library's static objects; constructed at load in the order of globals.cpp and
// destroyed at unload in reverse.
#include <windows.h>

#include "common/lock.h"
#include "discovery/camera_map.h"

namespace rv {

// Guards g_initCount and nothing else; comes before the registry lock.
extern CSimpleLockObject g_initLock;
extern LONG g_initCount GUARDED_BY(g_initLock);
extern CRvCameraMap g_cameraMap;

}  // namespace rv
