#pragma once
// rvcap never links against rvsim.dll (the product has none): under the simulator the
// simulator variant of rvuvc.dll has brought it in, and its control API is reached by
// name.
#include <windows.h>

#include <string>

namespace rvcap {

// Null when rvcap runs on the product.
HMODULE SimulatorModule();

// The function NAME of the simulator, or null (also on the product).
template <typename Function>
Function SimulatorFunction(const char *name)
{
    HMODULE sim = SimulatorModule();
    return sim ? reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(sim, name))) : nullptr;
}

// "; the simulator says: REASON" when the simulator has refused something (its reader
// description, most often), else empty: appended to a "no reader" sentence.
std::string SimulatorNote();

}  // namespace rvcap
