// Identity getters. The text getters hand out an address inside the camera after the
// call's reference is dropped: the registry's own reference keeps it valid while the
// camera stays registered, and the fields are never written after registration.
#include "api/call_frame.h"
#include "rvuvc.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

using rv::WithCamera;

extern "C" {

const char *WINAPI camera_get_filename(camera *handle)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetFilename, 0);
    return WithCamera<const char *>(handle, nullptr, [](camera &cam) { return cam.Identity().filename; });
}

unsigned short WINAPI camera_get_vid(camera *handle)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetVid, 0);
    return WithCamera<unsigned short>(handle, 0, [](camera &cam) { return cam.Identity().vid; });
}

unsigned short WINAPI camera_get_pid(camera *handle)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetPid, 0);
    return WithCamera<unsigned short>(handle, 0, [](camera &cam) { return cam.Identity().pid; });
}

unsigned short WINAPI camera_get_revision(camera *handle)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetRevision, 0);
    return WithCamera<unsigned short>(handle, 0, [](camera &cam) { return cam.Identity().revision; });
}

const char *WINAPI camera_get_product_name(camera *handle)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetProductName, 0);
    return WithCamera<const char *>(handle, nullptr, [](camera &cam) { return cam.Identity().product_name; });
}

const char *WINAPI camera_get_manufacturer_name(camera *handle)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetManufacturerName, 0);
    return WithCamera<const char *>(handle, nullptr, [](camera &cam) { return cam.Identity().manufacturer_name; });
}

const char *WINAPI camera_get_serialnumber(camera *handle)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetSerialNumber, 0);
    return WithCamera<const char *>(handle, nullptr, [](camera &cam) { return cam.Identity().serialnumber; });
}

}  // extern "C"
