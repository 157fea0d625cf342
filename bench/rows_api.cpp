// An export call on a registered handle: the registry lookup with its reference, the
// operation and the release, on the call frame every handle-taking export shares.
#include <cstdio>

#include "api/globals.h"
#include "camera/camera.h"
#include "rows.h"
#include "rvuvc.h"

namespace bench {

Row ExportCallRow(const Settings &settings)
{
    Row row;
    row.name = "export call on a registered handle (camera_get_vid)";
    row.judgement = Judgement::Absolute;

    // A camera registered by hand, as enumeration would leave it; the registry holds the
    // only reference and drops it when it is cleared below.
    rv::CCameraIdentity identity;
    identity.vid = 0x1ACE;
    identity.pid = 0x000D;
    std::snprintf(identity.device_path, sizeof identity.device_path, "%s", "\\\\?\\bench#export-call");
    auto *cam = new camera(identity);
    if (rv::g_cameraMap.Add(cam) < 0) {
        delete cam;
        row.unavailable = "the registry refused the camera";
        return row;
    }
    camera unregistered;
    if (camera_get_vid(cam) != 0x1ACE || camera_get_vid(&unregistered) != 0) {
        row.unavailable = "camera_get_vid does not answer from the registry";
        rv::g_cameraMap.Clear();
        return row;
    }

    row.measured.path = Measure(settings, Scaled(settings, 1000000), [&](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i)
            Keep(camera_get_vid(cam));
    });
    row.notes.push_back(Format("registry holds %d camera(s); tracing off", rv::g_cameraMap.Count()));
    rv::g_cameraMap.Clear();
    return row;
}

}  // namespace bench
