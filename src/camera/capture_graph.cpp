#include "camera/capture_graph.h"

#include "camera/capture_chain.h"
#include "trace/trace.h"

namespace {

template <class T>
void ReleaseNamed(rv::ComPtr<T> &member, const char *name, CTraceScope *scope)
{
    if (scope)
        scope->Message("%s", name);
    member = nullptr;
}

}  // namespace

void CCaptureGraph::Disconnect()
{
    rv::DisconnectCaptureChain(pGB.Get(), {pDF.Get(), pGrabberFilter.Get(), pNull.Get()});
}

void CCaptureGraph::Release(CTraceScope *scope)
{
    ReleaseNamed(pCamOutPin, "pCamOutPin", scope);
    ReleaseNamed(pMC, "pMC", scope);
    ReleaseNamed(pDF, "pDF", scope);
    ReleaseNamed(pGB, "pGB", scope);
    ReleaseNamed(pNull, "pNull", scope);
    ReleaseNamed(pCapture, "pCapture", scope);
    ReleaseNamed(pGrabber, "pGrabber", scope);
    ReleaseNamed(pGrabberFilter, "pGrabberFilter", scope);
}

void CCaptureGraph::Abandon()
{
    pGrabber.Detach();
    pGrabberFilter.Detach();
    pNull.Detach();
    pDF.Detach();
    pCamOutPin.Detach();
    pMC.Detach();
    pGB.Detach();
    pCapture.Detach();
}
