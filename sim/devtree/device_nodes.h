#pragma once
// Device nodes of the simulated tree: every reader is a capture device node (the video
// function of a composite USB device) under a parent node (the USB device itself). A node
// number stays the reader's for as long as the reader object lives, also across unplug and
// plug, and is never given to another reader.
#include <windows.h>
#include <cfgmgr32.h>

#include <memory>

#include "machine/machine.h"

namespace rvsim {

enum class NodeKind { Device, Parent };

DEVINST NodeOf(const std::shared_ptr<Reader> &reader, NodeKind kind);

// The reader behind a node number; null for a number never handed out.
std::shared_ptr<Reader> ReaderOfNode(DEVINST node, NodeKind &kind);

// A reader is present while it belongs to the current machine and is plugged in.
bool IsPresent(const std::shared_ptr<Reader> &reader);

}  // namespace rvsim
