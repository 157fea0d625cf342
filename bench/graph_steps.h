#pragma once
// What the system's capture graph costs per frame on its own, without the camera: the
// reader's capture filter into a Sample Grabber whose callback does nothing and a Null
// Renderer, connected straight and as the capture graph builder renders it (with the
// Smart Tee it inserts). The difference is the Smart Tee's share.
#include <string>
#include <vector>

#include "harness.h"

namespace bench {

// Notes for the pipeline row; one line saying why when a chain cannot be built.
std::vector<std::string> GraphStepNotes(const Settings &settings);

}  // namespace bench
