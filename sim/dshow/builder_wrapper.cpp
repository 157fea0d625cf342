/*
 * Creates the system's capture graph builder and passes RenderStream on to it unless the fail
 * point is hit.
 */
#include "dshow/builder_wrapper.h"

#include "machine/machine.h"

namespace rvsim {

HRESULT BuilderWrapper::Create()
{
    return CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                            inner_.PutVoid());
}

HRESULT BuilderWrapper::RenderStream(const GUID *category, const GUID *type, IUnknown *source, IBaseFilter *intermediate,
                                     IBaseFilter *sink)
{
    // Tested first, so a forced failure leaves the graph as it was.
    if (Machine::Instance().FailPoint("RenderStream"))
        return E_FAIL;
    return inner_->RenderStream(category, type, source, intermediate, sink);
}

}  // namespace rvsim
