#pragma once
// A reader on the simulated machine, found and opened through the exports as a host
// would, for the rows that need a live camera. The library and the simulator are linked
// into the benchmark, so the rows may also reach the camera object directly.
#include <string>

#include "camera/camera.h"

namespace bench {

class SimCamera {
public:
    SimCamera() = default;
    ~SimCamera();
    SimCamera(const SimCamera &) = delete;
    SimCamera &operator=(const SimCamera &) = delete;

    // Describes a machine of one reader, enumerates it and opens it. On failure Error()
    // says which step failed and Handle() stays null.
    bool Open(const char *reader_description);
    // 640x480x16 and the like; 0 or the export's failure value, recorded in Error().
    bool SetFormat(int width, int height);

    camera *Handle() const { return handle_; }
    bool IsOpen() const { return handle_ != nullptr; }
    const std::string &Error() const { return error_; }

private:
    camera *handle_ = nullptr;
    bool initialised_ = false;
    std::string error_;
};

}  // namespace bench
