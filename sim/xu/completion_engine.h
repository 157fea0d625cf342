#pragma once
// The simulated stack's completion thread: completes pending and cancelled requests when
// they fall due, on a thread of its own, as a driver's completion routine would. The
// thread holds a reference on this module while it runs and ends by itself once idle with
// no kernel object open, so the module can be unloaded without anybody waiting for it
// under the loader lock.
#include <windows.h>

#include <memory>

namespace rvsim {

// The clock of due ticks, in milliseconds from the performance counter (never 0, which
// means "not due"). GetTickCount64 moves in steps of 15.6 ms, which made a unit of 1 ms
// answer a transfer in about 16.
ULONGLONG XuClockMs();

class XuDevice;
struct XuInFlight;

// An open kernel object of a reader keeps the completion thread running until released.
void HoldXuCompletion();
void ReleaseXuCompletion();

// Makes the engine look at request again at its due tick.
void ScheduleXuCompletion(const std::shared_ptr<XuDevice> &device, const std::shared_ptr<XuInFlight> &request);

}  // namespace rvsim
