#pragma once
// IFrameSink: what the grabber's callback knows of the camera, a place to deliver samples
// to. The streaming thread goes through it alone, so it never reaches the camera itself.
#include <windows.h>

namespace rv {

class IFrameSink {
public:
    // A sample, on the DirectShow streaming thread; data may be null.
    virtual void FrameReceived(const BYTE *data, LONG length) = 0;

protected:
    ~IFrameSink() = default;
};

}  // namespace rv
