/*
 * Finds the simulator's DLL only when the process has already loaded it, and words its last error
 * for appending to a message.
 */
#include "simulator_link.h"

namespace rvcap {

HMODULE SimulatorModule() { return GetModuleHandleW(L"rvsim.dll"); }

std::string SimulatorNote()
{
    using LastError = const char *(*)();
    const auto last_error = SimulatorFunction<LastError>("rvsim_last_error");
    const char *message = last_error ? last_error() : nullptr;
    return message && *message ? std::string("; the simulator says: ") + message : std::string();
}

}  // namespace rvcap
