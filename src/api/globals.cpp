// Every static object of the library lives in this one translation unit, so their order
// of construction is the order written here and their destruction the reverse: the
// result slot outlives the registry, whose destruction releases every camera still held,
// and so do the orphaned frames those cameras leave behind.
#include "api/globals.h"

#include "camera/orphan_frames.h"
#include "xu/result_slot.h"

CResultTlsSlot result_tls_slot;
CResultTlsSlot requester_tls_slot;
CSimpleLockObject g_initLock(rv::LockRank::Init);
LONG g_initCount = 0;
COrphanFrames g_orphanFrames;
CRvCameraMap g_cameraMap(CRvCameraMap::Kind::Registry);
