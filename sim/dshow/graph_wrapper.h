/*
 * Forwards graph and control calls to one aggregated system graph, through an interface queried
 * afresh for the call at hand. The IFilterGraph and IGraphBuilder methods go through Graph(), the
 * IDispatch and IMediaControl methods through Control(); both ask the same inner object, so a
 * filter added through one interface is run by the other. Create comes first, since the forwards
 * rely on the object it makes.
 */
#pragma once
// The system's filter graph, aggregated, with the simulated machine's fail points on the
// steps a host's graph code takes: AddFilter, Run and Stop. Every other interface and
// method is the system graph's own.
#include <windows.h>
#include <dshow.h>

#include "dshow/com_object.h"
#include "dshow/inner_object.h"

namespace rvsim {

class GraphWrapper : public ComObject<IGraphBuilder, IMediaControl> {
public:
    // Identity() becomes the controlling unknown, so queries on the system graph's interfaces come
    // back to FindInterface. Until this succeeds, Graph() and Control() return null pointers,
    // which the forwarding methods use without a test.
    HRESULT Create() { return inner_.Aggregate(CLSID_FilterGraph, Identity()); }

    // IFilterGraph
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter *filter, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter *filter) override { return Graph()->RemoveFilter(filter); }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters **out) override { return Graph()->EnumFilters(out); }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter **out) override
    {
        return Graph()->FindFilterByName(name, out);
    }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin *out, IPin *in, const AM_MEDIA_TYPE *type) override
    {
        return Graph()->ConnectDirect(out, in, type);
    }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin *pin) override { return Graph()->Reconnect(pin); }
    HRESULT STDMETHODCALLTYPE Disconnect(IPin *pin) override { return Graph()->Disconnect(pin); }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return Graph()->SetDefaultSyncSource(); }
    // IGraphBuilder
    HRESULT STDMETHODCALLTYPE Connect(IPin *out, IPin *in) override { return Graph()->Connect(out, in); }
    HRESULT STDMETHODCALLTYPE Render(IPin *out) override { return Graph()->Render(out); }
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR list) override { return Graph()->RenderFile(file, list); }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter **out) override
    {
        return Graph()->AddSourceFilter(file, name, out);
    }
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR file) override { return Graph()->SetLogFile(file); }
    HRESULT STDMETHODCALLTYPE Abort() override { return Graph()->Abort(); }
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override { return Graph()->ShouldOperationContinue(); }

    // IDispatch of IMediaControl
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override { return Control()->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo **out) override
    {
        return Control()->GetTypeInfo(index, locale, out);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR *names, UINT count, LCID locale, DISPID *ids) override
    {
        return Control()->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS *params, VARIANT *result,
                                     EXCEPINFO *exception, UINT *argument) override
    {
        return Control()->Invoke(id, iid, locale, flags, params, result, exception, argument);
    }
    // IMediaControl
    HRESULT STDMETHODCALLTYPE Run() override;
    HRESULT STDMETHODCALLTYPE Pause() override { return Control()->Pause(); }
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE GetState(LONG timeout_ms, OAFilterState *state) override
    {
        return Control()->GetState(timeout_ms, state);
    }
    // Overloads the IGraphBuilder method of the same name. A BSTR is a non-const wide pointer and
    // LPCWSTR a const one, so the argument's constness and the number of arguments keep the two
    // apart.
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR file) override { return Control()->RenderFile(file); }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR file, IDispatch **out) override
    {
        return Control()->AddSourceFilter(file, out);
    }
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch **out) override { return Control()->get_FilterCollection(out); }
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch **out) override
    {
        return Control()->get_RegFilterCollection(out);
    }
    HRESULT STDMETHODCALLTYPE StopWhenReady() override { return Control()->StopWhenReady(); }

protected:
    void *FindInterface(REFIID iid) override;

private:
    // The returned pointer is a temporary that lives to the end of the full expression, so the
    // interface stays referenced while the forwarded call runs. Keeping it in a member instead
    // would hold a counted reference on the wrapper itself, and the pair would never be released.
    rv::CComPtr<IGraphBuilder> Graph() const { return inner_.As<IGraphBuilder>(); }
    rv::CComPtr<IMediaControl> Control() const { return inner_.As<IMediaControl>(); }

    // Holds the system graph's non-delegating unknown, the one reference that does not count on
    // the wrapper, so owning it here makes no cycle.
    InnerObject inner_;
};

}  // namespace rvsim
