#pragma once
// Device-interface notifications of the configuration manager, as Windows gives them: a
// registration for the capture interface class hears of every capture interface that
// arrives or goes, on a thread that is not the one that plugged or unplugged the reader;
// unregistering waits for a callback that runs. The control API's plug and unplug
// deliver through here, and return once every callback has run.
#include <string>

namespace rvsim {

enum class InterfaceChange { Arrival, Removal };

// Tells every registration of the capture class that this interface changed.
void DeliverInterfaceChange(const std::wstring &path, InterfaceChange change);

}  // namespace rvsim
