// COM object creation on the simulated machine: the five DirectShow classes of a
// capture graph are the simulator's own; any other class is the system's. As on Windows,
// a thread that is in no COM apartment cannot create objects.
#include <objbase.h>
#include <dshow.h>

#include "dshow/capture_filter.h"
#include "dshow/capture_graph_builder.h"
#include "dshow/device_enum.h"
#include "dshow/filter_graph.h"
#include "dshow/sample_grabber.h"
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
    {&CLSID_FilterGraph, "FilterGraph", Create<rvsim::FilterGraph>},
    {&CLSID_CaptureGraphBuilder2, "CaptureGraphBuilder2", Create<rvsim::CaptureGraphBuilder>},
    {&rv::guids::CLSID_SampleGrabber, "SampleGrabber", Create<rvsim::SampleGrabber>},
    {&rv::guids::CLSID_NullRenderer, "NullRenderer", Create<rvsim::NullRenderer>},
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
