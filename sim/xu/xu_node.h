#pragma once
// The extension unit of a simulated reader as the capture filter's topology hands it out:
// the instance of node xu_node answers IKsControl and IKsObject, and its kernel handle is
// one that the seam's DeviceIoControl, GetOverlappedResult and CancelIo know.
#include <windows.h>

#include <memory>

#include "machine/machine.h"

namespace rvsim {

// Creates the node instance of the reader's extension unit and queries it for iid.
HRESULT CreateExtensionUnitNode(const std::shared_ptr<Reader> &reader, REFIID iid, void **out);

}  // namespace rvsim
