// Every static object of the library lives in this one translation unit, so their order
// of construction is the order written here and their destruction the reverse: the
// result slot outlives the registry, whose destruction releases every camera still held.
#include "api/globals.h"

#include "xu/result_slot.h"

CResultTlsSlot result_tls_slot;
CSimpleLockObject g_initLock;
LONG g_initCount = 0;
CRvCameraMap g_cameraMap;
