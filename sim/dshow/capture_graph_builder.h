#pragma once
// The capture graph builder: RenderStream connects a source's capture pin through an
// intermediate filter to a sink, directly, and only where each pair of pins agrees on
// the media type.
#include <windows.h>
#include <dshow.h>

#include "dshow/com_object.h"

namespace rvsim {

class CaptureGraphBuilder : public ComObject<ICaptureGraphBuilder2> {
public:
    HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder *graph) override;
    HRESULT STDMETHODCALLTYPE GetFiltergraph(IGraphBuilder **graph) override;
    HRESULT STDMETHODCALLTYPE SetOutputFileName(const GUID *, LPCOLESTR, IBaseFilter **, IFileSinkFilter **) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindInterface(const GUID *, const GUID *, IBaseFilter *, REFIID, void **) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RenderStream(const GUID *category, const GUID *type, IUnknown *source,
                                           IBaseFilter *intermediate, IBaseFilter *sink) override;
    HRESULT STDMETHODCALLTYPE ControlStream(const GUID *, const GUID *, IBaseFilter *, REFERENCE_TIME *,
                                            REFERENCE_TIME *, WORD, WORD) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AllocCapFile(LPCOLESTR, DWORDLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyCaptureFile(LPOLESTR, LPOLESTR, int, IAMCopyCaptureFileProgress *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindPin(IUnknown *, PIN_DIRECTION, const GUID *, const GUID *, BOOL, int, IPin **) override
    {
        return E_NOTIMPL;
    }

private:
    rv::ComPtr<IGraphBuilder> graph_;
};

}  // namespace rvsim
