/*
 * Answers interface queries from the wrapper first and the aggregated grabber second, and puts a
 * fail point and a streaming check before SetCallback is forwarded.
 */
#include "dshow/grabber_wrapper.h"

#include "machine/machine.h"

namespace rvsim {

void *GrabberWrapper::FindInterface(REFIID iid)
{
    if (void *own = ComObject::FindInterface(iid))
        return own;
    return inner_.Find(iid);
}

HRESULT GrabberWrapper::SetCallback(ISampleGrabberCB *callback, LONG which)
{
    Machine &machine = Machine::Instance();
    if (machine.FailPoint("SetCallback"))
        return E_FAIL;
    FILTER_STATE state = State_Stopped;
    // A zero timeout reads the state without waiting for a transition; a paused filter counts as
    // streaming too.
    if (rv::CComPtr<IBaseFilter> filter = inner_.As<IBaseFilter>(); filter && SUCCEEDED(filter->GetState(0, &state)) &&
                                                                    state != State_Stopped)
        ++machine.callbacks_replaced_while_streaming;
    return Grabber()->SetCallback(callback, which);
}

}  // namespace rvsim
