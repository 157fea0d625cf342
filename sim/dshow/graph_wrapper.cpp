/*
 * Consults a named fail point before forwarding AddFilter, Run or Stop, so an injected failure
 * returns E_FAIL and the system graph never sees the call.
 */
#include "dshow/graph_wrapper.h"

#include "machine/machine.h"

namespace rvsim {
namespace {

bool Fails(const char *point) { return Machine::Instance().FailPoint(point); }

}  // namespace

void *GraphWrapper::FindInterface(REFIID iid)
{
    // IGraphBuilder derives from IFilterGraph, so its pointer serves both; if the inner graph
    // answered instead, AddFilter would bypass its fail point.
    if (IsEqualIID(iid, IID_IFilterGraph))
        return static_cast<IGraphBuilder *>(this);
    if (void *own = ComObject::FindInterface(iid))
        return own;
    return inner_.Find(iid);
}

HRESULT GraphWrapper::AddFilter(IBaseFilter *filter, LPCWSTR name)
{
    if (Fails("AddFilter"))
        return E_FAIL;
    return Graph()->AddFilter(filter, name);
}

HRESULT GraphWrapper::Run()
{
    if (Fails("Run"))
        return E_FAIL;
    return Control()->Run();
}

HRESULT GraphWrapper::Stop()
{
    if (Fails("Stop"))
        return E_FAIL;
    return Control()->Stop();
}

}  // namespace rvsim
