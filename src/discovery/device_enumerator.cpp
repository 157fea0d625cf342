// Device enumeration. NOT BUILT YET: finds no device and leaves the registry unchanged.
#include "discovery/device_enumerator.h"

namespace rv {

void EnumerateDevices(const camera_device_filter *, unsigned int, CRvCameraMap &, CTraceScope &) {}

}  // namespace rv
