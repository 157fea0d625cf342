/*
 * Calls go unchanged to the builder held in inner_, and its HRESULT and out pointers come straight
 * back. RenderStream alone can be cut short before it gets there. Create() has to succeed before
 * any of these calls, since they use inner_ without testing it.
 */
#pragma once
// The system's capture graph builder with the simulated machine's fail point on
// RenderStream. The system's builder does not accept aggregation, so this wrapper holds
// it and answers only ICaptureGraphBuilder2: the builder's other interfaces are not
// reached through it.
#include <windows.h>
#include <dshow.h>

#include "dshow/com_object.h"

namespace rvsim {

class BuilderWrapper : public ComObject<ICaptureGraphBuilder2> {
public:
    // Needs COM initialised on the calling thread. A failure is returned as it came and leaves
    // nothing to forward to, so the wrapper is then of no use.
    HRESULT Create();

    HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder *graph) override { return inner_->SetFiltergraph(graph); }
    // The wrapper adds no reference of its own: the caller releases the one the inner builder
    // gave.
    HRESULT STDMETHODCALLTYPE GetFiltergraph(IGraphBuilder **graph) override { return inner_->GetFiltergraph(graph); }
    HRESULT STDMETHODCALLTYPE SetOutputFileName(const GUID *type, LPCOLESTR file, IBaseFilter **mux,
                                                IFileSinkFilter **sink) override
    {
        return inner_->SetOutputFileName(type, file, mux, sink);
    }
    // The builder's search outward from a filter. Its five parameters set it apart from
    // ComObject's FindInterface(REFIID), which it hides by name in this class but does not
    // override.
    HRESULT STDMETHODCALLTYPE FindInterface(const GUID *category, const GUID *type, IBaseFilter *filter, REFIID iid,
                                            void **out) override
    {
        return inner_->FindInterface(category, type, filter, iid, out);
    }
    HRESULT STDMETHODCALLTYPE RenderStream(const GUID *category, const GUID *type, IUnknown *source,
                                           IBaseFilter *intermediate, IBaseFilter *sink) override;
    HRESULT STDMETHODCALLTYPE ControlStream(const GUID *category, const GUID *type, IBaseFilter *filter,
                                            REFERENCE_TIME *start, REFERENCE_TIME *stop, WORD start_cookie,
                                            WORD stop_cookie) override
    {
        return inner_->ControlStream(category, type, filter, start, stop, start_cookie, stop_cookie);
    }
    HRESULT STDMETHODCALLTYPE AllocCapFile(LPCOLESTR file, DWORDLONG size) override
    {
        return inner_->AllocCapFile(file, size);
    }
    HRESULT STDMETHODCALLTYPE CopyCaptureFile(LPOLESTR from, LPOLESTR to, int allow_abort,
                                              IAMCopyCaptureFileProgress *progress) override
    {
        return inner_->CopyCaptureFile(from, to, allow_abort, progress);
    }
    HRESULT STDMETHODCALLTYPE FindPin(IUnknown *source, PIN_DIRECTION direction, const GUID *category, const GUID *type,
                                      BOOL unconnected, int index, IPin **out) override
    {
        return inner_->FindPin(source, direction, category, type, unconnected, index, out);
    }

private:
    // Null until Create() succeeds, then held for as long as the wrapper lives.
    rv::CComPtr<ICaptureGraphBuilder2> inner_;
};

}  // namespace rvsim
