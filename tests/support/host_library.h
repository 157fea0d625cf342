#pragma once
// The simulator variant of rvuvc.dll and its rvsim.dll, loaded as a host loads them:
// LoadLibraryExW from build/sim, every export resolved by name with GetProcAddress.
#include <windows.h>

#include <string>

#include "rvuvc.h"

// The 41 exports, in the order of the module definition file.
#define RVTEST_FOR_EACH_EXPORT(X)                                                             \
    X(camera_init) X(camera_cleanup) X(camera_device_enumerate) X(camera_device_count)         \
    X(camera_get_by_index) X(camera_get_by_vid_pid) X(camera_open) X(camera_close)            \
    X(camera_get_filename) X(camera_get_vid) X(camera_get_pid) X(camera_get_revision)         \
    X(camera_get_product_name) X(camera_get_manufacturer_name) X(camera_get_serialnumber)     \
    X(camera_start_capture) X(camera_stop_capture) X(camera_get_image) X(camera_put_image)    \
    X(camera_flush) X(camera_get_format) X(camera_set_format) X(camera_xu_sensor_read)        \
    X(camera_xu_sensor_write) X(camera_xu_flash_read) X(camera_xu_get_finger)                 \
    X(camera_xu_set_finger) X(camera_get_frame_interval) X(camera_set_frame_interval)         \
    X(camera_get_controls) X(camera_get_control_info) X(camera_get_control)                   \
    X(camera_set_control) X(camera_button_state) X(camera_wait_for_button)                    \
    X(camera_xu_get_flip) X(camera_xu_set_flip) X(camera_xu_get_mirror)                       \
    X(camera_xu_set_mirror) X(camera_xu_set_leds_mode) X(camera_xu_set_leds)

// The simulator's control API (sim/include/rvsim.h), resolved from rvsim.dll.
#define RVTEST_FOR_EACH_SIM_FUNCTION(X)                                                             \
    X(rvsim_configure, int, (const char *)) X(rvsim_last_error, const char *, (void))               \
    X(rvsim_reader_count, int, (void)) X(rvsim_unplug, int, (int)) X(rvsim_plug, int, (int))        \
    X(rvsim_sensor_peek, int, (int, int)) X(rvsim_xu_request_count, int, (int))                     \
    X(rvsim_frames_delivered, unsigned, (int)) X(rvsim_truth_iso, int, (int, unsigned char *, int)) \
    X(rvsim_truth_json, int, (int, int, char *, int))                                               \
    X(rvsim_impression_json, int, (int, int, int, int, char *, int))                                \
    X(rvsim_impression_iso, int, (int, int, int, int, unsigned char *, int))

namespace rvtest {

struct RvuvcApi {
#define RVTEST_API_MEMBER(name) decltype(::name) *name = nullptr;
    RVTEST_FOR_EACH_EXPORT(RVTEST_API_MEMBER)
#undef RVTEST_API_MEMBER
};

struct RvsimApi {
#define RVTEST_SIM_MEMBER(name, result, params) result(*name) params = nullptr;
    RVTEST_FOR_EACH_SIM_FUNCTION(RVTEST_SIM_MEMBER)
#undef RVTEST_SIM_MEMBER
};

class HostLibrary {
public:
    // Loads rvuvc.dll from `path` (the simulator variant by default); rvsim.dll comes with
    // it from the same folder.
    explicit HostLibrary(const std::wstring &path = L"");
    ~HostLibrary();
    HostLibrary(const HostLibrary &) = delete;
    HostLibrary &operator=(const HostLibrary &) = delete;

    // True when both DLLs loaded and every function resolved; otherwise Error() says why.
    bool Ok() const { return error_.empty(); }
    const std::string &Error() const { return error_; }
    HMODULE Module() const { return rvuvc_; }

    const RvuvcApi &Api() const { return api_; }
    const RvsimApi &Sim() const { return sim_; }

    // Unloads both DLLs now (also done on destruction). True when the library is gone from
    // the process afterwards.
    bool Unload();

private:
    HMODULE rvuvc_ = nullptr;
    HMODULE rvsim_ = nullptr;
    RvuvcApi api_;
    RvsimApi sim_;
    std::string error_;
};

}  // namespace rvtest
