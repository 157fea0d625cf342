// The simulated reader of the benchmark.
#include "sim_camera.h"

#include "harness.h"
#include "rvsim.h"
#include "rvuvc.h"

namespace bench {

// Brings up one simulated reader for the benchmark rows: Open configures the simulator before it
// enumerates, then takes the camera at index 0 and opens it. The destructor undoes only the steps
// that were reached, closing the camera before it drops the library's user count.
SimCamera::~SimCamera()
{
    if (handle_)
        camera_close(handle_);
    if (initialised_)
        camera_cleanup();
}

bool SimCamera::Open(const char *reader_description)
{
    if (rvsim_configure(reader_description) != 0) {
        error_ = Format("the simulator refused the reader description (%s)", rvsim_last_error());
        return false;
    }
    camera_init();
    initialised_ = true;
    camera_device_enumerate(nullptr, 0);
    if (camera_device_count() < 1) {
        error_ = "camera_device_enumerate found no simulated reader";
        return false;
    }
    camera *found = camera_get_by_index(0);
    const int opened = camera_open(found);
    if (opened != 0) {
        error_ = Format("camera_open answered %d", opened);
        return false;
    }
    // Stored only once camera_open has answered 0, so after a failed open IsOpen() stays false and
    // the destructor closes nothing.
    handle_ = found;
    return true;
}

bool SimCamera::SetFormat(int width, int height)
{
    camera_format format{0, width, height, 0, 0};
    const int result = camera_set_format(handle_, &format);
    if (result != 0) {
        error_ = Format("camera_set_format %dx%d answered %d", width, height, result);
        return false;
    }
    return true;
}

}  // namespace bench
