#pragma once
// The order in which the library's static objects are built when it is loaded (lowest
// first) and destroyed when it is unloaded (the reverse), whichever folder defines them:
// the result slots outlive the registry, whose destruction releases every camera still
// held, and so do the orphaned frames those cameras leave behind and the cancelled
// requests their extension units have not completed. The unload gate goes first of all.
// Objects without a place here are built after these and destroyed before them.
#define RV_STATIC_ORDER(place) __attribute__((init_priority(place)))

#define RV_ORDER_LOAD_LIFETIME 1000  // api: what is kept while loaded, given back after all else
#define RV_ORDER_RESULT_SLOTS 1001   // xu: result_tls_slot, g_requesterTlsSlot
#define RV_ORDER_INIT_LOCK 1002      // api: g_initLock
#define RV_ORDER_ORPHAN_FRAMES 1003  // camera: g_orphanFrames
#define RV_ORDER_PARKED_REQUESTS 1004  // xu: g_parkedRequests
#define RV_ORDER_REGISTRY 1005       // api: g_cameraMap
#define RV_ORDER_UNLOAD_GATE 1006    // api: the calls still running end before the registry goes
