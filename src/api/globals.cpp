// Every static object of the library lives in this one translation unit, so their order
// of construction is the order written here and their destruction the reverse: the
// result slot outlives the registry, whose destruction releases every camera still held,
// and so do the orphaned frames those cameras leave behind and the cancelled requests
// their extension units have not completed.
#include "api/globals.h"

#include "camera/orphan_frames.h"
#include "xu/parked_requests.h"
#include "xu/result_slot.h"

CResultTlsSlot result_tls_slot;
CSimpleLockObject g_initLock;
LONG g_initCount = 0;
COrphanFrames g_orphanFrames;
CParkedRequests g_parkedRequests;
CRvCameraMap g_cameraMap(CRvCameraMap::Kind::Registry);

void AbandonStaticObjects() noexcept
{
    g_cameraMap.Abandon();
    g_parkedRequests.Abandon();
}
