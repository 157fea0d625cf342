#pragma once
// The system's Null Renderer, aggregated and otherwise untouched: a simulated object like
// the graph, its builder and the grabber, so the machine counts it while a host holds it.
#include <windows.h>

#include "dshow/com_object.h"
#include "dshow/inner_object.h"
#include "platform/dshow_interfaces.h"

namespace rvsim {

class NullRendererWrapper : public ComObject<IUnknown> {
public:
    HRESULT Create() { return inner_.Aggregate(rv::guids::CLSID_NullRenderer, Identity()); }

protected:
    void *FindInterface(REFIID iid) override { return inner_.Find(iid); }

private:
    InnerObject inner_;
};

}  // namespace rvsim
