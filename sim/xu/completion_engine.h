#pragma once
// The simulated stack's completion thread: completes pending and cancelled requests when
// they fall due, on a thread of its own, as a driver's completion routine would. The
// thread holds a reference on this module while it runs and ends by itself once idle with
// no kernel object open, so the module can be unloaded without anybody waiting for it
// under the loader lock.
#include <memory>

namespace rvsim {

class XuDevice;
struct XuInFlight;

// An open kernel object of a reader keeps the completion thread running until released.
void HoldXuCompletion();
void ReleaseXuCompletion();

// Makes the engine look at request again at its due tick.
void ScheduleXuCompletion(const std::shared_ptr<XuDevice> &device, const std::shared_ptr<XuInFlight> &request);

}  // namespace rvsim
