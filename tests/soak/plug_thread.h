#pragma once
// The thread that changes the machine under the host threads: it unplugs and replugs
// readers and enumerates again, so handles go stale, cameras vanish mid-call and come back
// as new objects.
#include <cstdint>
#include <random>

#include "soak_model.h"
#include "watchdog.h"

namespace soak {

class PlugThread {
public:
    PlugThread(Model &model, CallWatch &watch, std::uint64_t seed) : model_(model), watch_(watch), rng_(seed) {}
    void Run();

private:
    void Unplug(int slot);
    void Replug(int slot);
    Model &model_;
    CallWatch &watch_;
    std::mt19937_64 rng_;
};

}  // namespace soak
