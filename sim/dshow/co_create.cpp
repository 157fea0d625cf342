// COM object creation on the simulated machine. Of the five DirectShow classes of a
// capture graph, only the system device enumerator is the simulator's own (it stands for
// what Windows finds of the readers' driver); the filter graph, capture graph builder,
// Sample Grabber and Null Renderer are the system's, inside thin wrappers (where a step
// has a fail point, or only so the machine counts the object). Each of the five may be made to fail, and creating them checks what
// the system checks, so a failure looks the same either way. Any other class is the
// system's.
#include <objbase.h>
#include <dshow.h>

#include "dshow/builder_wrapper.h"
#include "dshow/device_enum.h"
#include "dshow/grabber_wrapper.h"
#include "dshow/graph_wrapper.h"
#include "dshow/null_renderer_wrapper.h"
#include "machine/machine.h"
#include "platform/dshow_interfaces.h"
#include "rvsim_seam.h"

namespace {

using Factory = HRESULT (*)(REFIID, void **);

struct SimulatedClass {
    const GUID *clsid;
    const char *fail_point;  // the class's name in a [machine] fail = line
    Factory create;
};

template <class T>
HRESULT Create(REFIID iid, void **out)
{
    return rvsim::CreateObject<T>(iid, out);
}

const SimulatedClass kClasses[] = {
    {&CLSID_FilterGraph, "FilterGraph", rvsim::CreateWrapper<rvsim::GraphWrapper>},
    {&CLSID_CaptureGraphBuilder2, "CaptureGraphBuilder2", rvsim::CreateWrapper<rvsim::BuilderWrapper>},
    {&rv::guids::CLSID_SampleGrabber, "SampleGrabber", rvsim::CreateWrapper<rvsim::GrabberWrapper>},
    {&rv::guids::CLSID_NullRenderer, "NullRenderer", rvsim::CreateWrapper<rvsim::NullRendererWrapper>},
    {&CLSID_SystemDeviceEnum, "SystemDeviceEnum", Create<rvsim::SystemDeviceEnum>},
};

bool InApartment()
{
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier));
}

}  // namespace

extern "C" HRESULT WINAPI rvsim_CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *out)
{
    for (const SimulatedClass &entry : kClasses) {
        if (!IsEqualCLSID(clsid, *entry.clsid))
            continue;
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!InApartment())
            return CO_E_NOTINITIALIZED;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (!(context & CLSCTX_INPROC_SERVER))
            return REGDB_E_CLASSNOTREG;
        if (rvsim::Machine::Instance().FailPoint(entry.fail_point))
            return E_FAIL;
        return entry.create(iid, out);
    }
    return CoCreateInstance(clsid, outer, context, iid, out);
}
