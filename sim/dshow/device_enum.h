#pragma once
// The system device enumerator over the simulated readers: the video input category and
// KSCATEGORY_CAPTURE both list every attached reader offered to DirectShow, as device
// monikers whose display name is "@device:pnp:" followed by the device path and whose
// property bag holds "DevicePath" and "FriendlyName".
#include <windows.h>
#include <dshow.h>

#include "dshow/com_object.h"

namespace rvsim {

class SystemDeviceEnum : public ComObject<ICreateDevEnum> {
public:
    HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker **out, DWORD flags) override;
};

}  // namespace rvsim
