#pragma once
// The chain of a camera's capture graph: the capture pin rendered through the Sample
// Grabber into the Null Renderer by the capture graph builder, which may insert filters
// of its own (a Smart Tee, for a source without a preview pin).
#include <windows.h>

#include <initializer_list>

#include "platform/dshow_interfaces.h"

namespace rv {

// Connects the source's capture pin through the grabber to the renderer; a graph for
// capture into memory runs without a clock, so no filter waits on a presentation time.
HRESULT RenderCaptureChain(ICaptureGraphBuilder2 *builder, IGraphBuilder *graph, IBaseFilter *source,
                           IBaseFilter *grabber, IBaseFilter *renderer);

// Undoes every connection in a stopped graph, a half-built chain's included, and takes
// the filters the builder inserted out of it; the filters named in `own` stay in.
void DisconnectCaptureChain(IGraphBuilder *graph, std::initializer_list<IBaseFilter *> own);

}  // namespace rv
