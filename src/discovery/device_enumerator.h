#pragma once
// Device enumeration: walks the present capture devices, builds a camera for every one
// that passes the filter and merges them into the registry.
#include "rvuvc.h"

class CRvCameraMap;
class CTraceScope;

namespace rv {

void EnumerateDevices(const camera_device_filter *filter, unsigned int filter_count,
                      CRvCameraMap &registry, CTraceScope &scope);

}  // namespace rv
