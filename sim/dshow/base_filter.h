#pragma once
// What a simulated filter shares with every DirectShow filter: state, the graph's clock
// and the stream's start time, graph membership, name, pin enumeration. Filters hold a
// plain pointer to their graph, as DirectShow filters do: the graph owns its filters,
// not the other way round.
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/com_object.h"

namespace rvsim {

class Pin;

class BaseFilter : public ComObject<IBaseFilter> {
public:
    explicit BaseFilter(const CLSID &clsid) : clsid_(clsid) {}

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID *id) override;
    // IMediaFilter
    HRESULT STDMETHODCALLTYPE Stop() override { return ChangeState(State_Stopped); }
    HRESULT STDMETHODCALLTYPE Pause() override { return ChangeState(State_Paused); }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout_ms, FILTER_STATE *state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock *clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock **clock) override;
    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **out) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin **out) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO *info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR *) override { return E_NOTIMPL; }

    FILTER_STATE State() const { return state_.load(); }
    IBaseFilter *AsFilter() { return this; }
    // The graph the filter belongs to, without a reference; only the graph clears it.
    IFilterGraph *Graph();
    // The graph's clock (null: none) and the reference time of stream time zero of the
    // latest run.
    rv::CComPtr<IReferenceClock> Clock();
    REFERENCE_TIME StreamStart() const { return stream_start_.load(); }

protected:
    void *FindInterface(REFIID iid) override;
    virtual std::vector<Pin *> Pins() = 0;
    // Runs for each change of state, serialised, without the filter's lock.
    virtual void OnStateChange(FILTER_STATE /*from*/, FILTER_STATE /*to*/) {}
    // Runs when the filter joins (graph set) or leaves (null) a graph.
    virtual void OnJoinGraph(IFilterGraph * /*graph*/) {}
    // GetState's answer while paused: a live source has no data to cue.
    virtual HRESULT PausedState() { return S_OK; }

private:
    HRESULT ChangeState(FILTER_STATE to);

    const CLSID clsid_;
    std::mutex state_change_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    std::atomic<REFERENCE_TIME> stream_start_{0};
    std::mutex clock_mutex_;
    rv::CComPtr<IReferenceClock> clock_;
    std::mutex info_mutex_;
    IFilterGraph *graph_ = nullptr;
    std::wstring name_;
};

}  // namespace rvsim
