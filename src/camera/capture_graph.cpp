/*
 * Runs, stops, flushes and lets go of a graph that has already been built. Start hands the
 * callback to the grabber before the graph runs, and Stop takes it back only once the graph has
 * stopped, so the streaming thread does not meet a callback being swapped. Disconnect belongs
 * between Stop and Release, while the filters are still held.
 */
#include "camera/capture_graph.h"

#include "camera/capture_chain.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

namespace rv {

namespace {

// The name is traced before the reference goes, so a release that hangs shows which interface it
// was. An empty member is named as well.
template <class T>
void ReleaseNamed(rv::CComPtr<T> &member, const char *name, CTraceScope *scope)
{
    if (scope)
        scope->Message(rv::trace_text::graph::kReleasedName, name);
    member = nullptr;
}

}  // namespace

HRESULT CCaptureGraph::Start(ISampleGrabberCB *callback, CTraceScope &scope)
{
    // The 0 selects SampleCB, which gets the media sample itself, over BufferCB.
    HRESULT hr = !pGrabber_ ? E_POINTER : !callback ? E_OUTOFMEMORY : pGrabber_->SetCallback(callback, 0);
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::capture::kCannotSetCallbackToStart, hr);
        return hr;
    }
    // Run may answer S_FALSE while filters are still changing state; that counts as started and is
    // returned as it is.
    hr = pMC_ ? pMC_->Run() : E_POINTER;
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::capture::kCannotStart, hr);
        // A graph that does not run delivers nothing; the grabber lets the callback go.
        if (pMC_)
            pMC_->Stop();
        pGrabber_->SetCallback(nullptr, 0);
    }
    return hr;
}

HRESULT CCaptureGraph::Stop(CTraceScope &scope)
{
    if (pMC_) {
        const HRESULT stopped = pMC_->Stop();
        if (FAILED(stopped)) {
            scope.Error(rv::trace_text::capture::kCannotStop, stopped);
            // The callback stays registered here, as the graph may still be delivering to it.
            return stopped;
        }
    }
    const HRESULT hr = pGrabber_ ? pGrabber_->SetCallback(nullptr, 0) : E_POINTER;
    if (FAILED(hr))
        scope.Error(rv::trace_text::capture::kCannotClearCallback, hr);
    return hr;
}

void CCaptureGraph::Flush()
{
    if (!pMC_)
        return;
    OAFilterState state = State_Stopped;
    // A timeout of 0 asks without waiting. A state still in transition also comes back as a
    // success code, so the state itself is compared too.
    if (SUCCEEDED(pMC_->GetState(0, &state)) && state == State_Running) {
        pMC_->Pause();
        Sleep(20);
        // Resumed only if it is still paused (a failed pause leaves it as it was).
        if (SUCCEEDED(pMC_->GetState(0, &state)) && state == State_Paused)
            pMC_->Run();
    }
}

void CCaptureGraph::StopForDestruction(bool unloading)
{
    if (pMC_)
        pMC_->Stop();
    if (pGrabber_ && !unloading)
        pGrabber_->SetCallback(nullptr, 0);
}

void CCaptureGraph::Disconnect()
{
    rv::DisconnectCaptureChain(pGB_.Get(), {pDF_.Get(), pGrabberFilter_.Get(), pNull_.Get()});
}

void CCaptureGraph::Release(CTraceScope *scope)
{
    ReleaseNamed(pCamOutPin_, rv::trace_text::graph::kOutputPin, scope);
    ReleaseNamed(pMC_, rv::trace_text::graph::kMediaControl, scope);
    ReleaseNamed(pDF_, rv::trace_text::graph::kSource, scope);
    ReleaseNamed(pGB_, rv::trace_text::graph::kGraph, scope);
    ReleaseNamed(pNull_, rv::trace_text::graph::kRenderer, scope);
    ReleaseNamed(pCapture_, rv::trace_text::graph::kBuilder, scope);
    ReleaseNamed(pGrabber_, rv::trace_text::graph::kGrabber, scope);
    ReleaseNamed(pGrabberFilter_, rv::trace_text::graph::kGrabberFilter, scope);
}

// Emptied members leave the destructor's Release nothing to let go.
void CCaptureGraph::Abandon()
{
    pGrabber_.Detach();
    pGrabberFilter_.Detach();
    pNull_.Detach();
    pDF_.Detach();
    pCamOutPin_.Detach();
    pMC_.Detach();
    pGB_.Detach();
    pCapture_.Detach();
}

}  // namespace rv
