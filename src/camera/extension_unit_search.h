#pragma once
// The reader's extension unit: a second object of the same device, found among the
// capture devices by its display name, whose topology names the unit's node.
#include <windows.h>

#include "common/com_ptr.h"
#include "platform/dshow_interfaces.h"

class CTraceScope;

namespace rv {

// S_OK with the unit's control and node; VFW_E_NOT_FOUND when no device of the path has
// the unit, or the failure that ended the search.
HRESULT FindExtensionUnit(const char *device_path, CTraceScope &scope, CComPtr<IKsControl> *control, ULONG *node);

}  // namespace rv
