#include "camera/capture_graph.h"

#include "camera/capture_chain.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

namespace {

template <class T>
void ReleaseNamed(rv::ComPtr<T> &member, const char *name, CTraceScope *scope)
{
    if (scope)
        scope->Message(rv::trace_text::graph::kReleasedName, name);
    member = nullptr;
}

}  // namespace

HRESULT CCaptureGraph::Start(ISampleGrabberCB *callback, CTraceScope &scope)
{
    HRESULT hr = !grabber_ ? E_POINTER : !callback ? E_OUTOFMEMORY : grabber_->SetCallback(callback, 0);
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::capture::kCannotSetCallbackToStart, hr);
        return hr;
    }
    hr = control_ ? control_->Run() : E_POINTER;
    if (FAILED(hr)) {
        scope.Error(rv::trace_text::capture::kCannotStart, hr);
        // A graph that does not run delivers nothing; the grabber lets the callback go.
        if (control_)
            control_->Stop();
        grabber_->SetCallback(nullptr, 0);
    }
    return hr;
}

HRESULT CCaptureGraph::Stop(CTraceScope &scope)
{
    if (control_) {
        const HRESULT stopped = control_->Stop();
        if (FAILED(stopped)) {
            scope.Error(rv::trace_text::capture::kCannotStop, stopped);
            return stopped;
        }
    }
    const HRESULT hr = grabber_ ? grabber_->SetCallback(nullptr, 0) : E_POINTER;
    if (FAILED(hr))
        scope.Error(rv::trace_text::capture::kCannotClearCallback, hr);
    return hr;
}

void CCaptureGraph::Flush()
{
    if (!control_)
        return;
    OAFilterState state = State_Stopped;
    if (SUCCEEDED(control_->GetState(0, &state)) && state == State_Running) {
        control_->Pause();
        Sleep(20);
        // Resumed only if it is still paused (a failed pause leaves it as it was).
        if (SUCCEEDED(control_->GetState(0, &state)) && state == State_Paused)
            control_->Run();
    }
}

HRESULT CCaptureGraph::FilterState(OAFilterState *state) const
{
    if (!state)
        return E_POINTER;
    return control_ ? control_->GetState(0, state) : E_POINTER;
}

void CCaptureGraph::StopForDestruction(bool unloading)
{
    if (control_)
        control_->Stop();
    if (grabber_ && !unloading)
        grabber_->SetCallback(nullptr, 0);
}

void CCaptureGraph::Disconnect()
{
    rv::DisconnectCaptureChain(graph_.Get(), {source_.Get(), grabber_filter_.Get(), renderer_.Get()});
}

void CCaptureGraph::Release(CTraceScope *scope)
{
    ReleaseNamed(output_pin_, rv::trace_text::graph::kOutputPin, scope);
    ReleaseNamed(control_, rv::trace_text::graph::kMediaControl, scope);
    ReleaseNamed(source_, rv::trace_text::graph::kSource, scope);
    ReleaseNamed(graph_, rv::trace_text::graph::kGraph, scope);
    ReleaseNamed(renderer_, rv::trace_text::graph::kRenderer, scope);
    ReleaseNamed(builder_, rv::trace_text::graph::kBuilder, scope);
    ReleaseNamed(grabber_, rv::trace_text::graph::kGrabber, scope);
    ReleaseNamed(grabber_filter_, rv::trace_text::graph::kGrabberFilter, scope);
}

void CCaptureGraph::Abandon()
{
    grabber_.Detach();
    grabber_filter_.Detach();
    renderer_.Detach();
    source_.Detach();
    output_pin_.Detach();
    control_.Detach();
    graph_.Detach();
    builder_.Detach();
}

std::vector<std::string> CCaptureGraph::HeldInterfacesForTesting() const
{
    std::vector<std::string> held;
    const auto note = [&held](bool present, const char *name) {
        if (present)
            held.push_back(name);
    };
    note(static_cast<bool>(output_pin_), rv::trace_text::graph::kOutputPin);
    note(static_cast<bool>(control_), rv::trace_text::graph::kMediaControl);
    note(static_cast<bool>(source_), rv::trace_text::graph::kSource);
    note(static_cast<bool>(graph_), rv::trace_text::graph::kGraph);
    note(static_cast<bool>(renderer_), rv::trace_text::graph::kRenderer);
    note(static_cast<bool>(builder_), rv::trace_text::graph::kBuilder);
    note(static_cast<bool>(grabber_), rv::trace_text::graph::kGrabber);
    note(static_cast<bool>(grabber_filter_), rv::trace_text::graph::kGrabberFilter);
    return held;
}
