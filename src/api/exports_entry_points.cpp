// Entry points kept so that hosts written for the full camera interface load and link:
// frame interval, generic controls, button, flip, mirror and LEDs are not offered by
// these readers. Each reads none of its arguments and answers 0.
#include "rvuvc.h"
#include "trace/trace.h"

extern "C" {

int WINAPI camera_get_frame_interval(camera *, int *)
{
    CTraceScope scope("camera_get_frame_interval", 0);
    return CAMERA_OK;
}

int WINAPI camera_set_frame_interval(camera *, int)
{
    CTraceScope scope("camera_set_frame_interval", 0);
    return CAMERA_OK;
}

int WINAPI camera_get_controls(camera *, int *)
{
    CTraceScope scope("camera_get_controls", 0);
    return CAMERA_OK;
}

int WINAPI camera_get_control_info(camera *, int, void *)
{
    CTraceScope scope("camera_get_control_info", 0);
    return CAMERA_OK;
}

int WINAPI camera_get_control(camera *, int, int *)
{
    CTraceScope scope("camera_get_control", 0);
    return CAMERA_OK;
}

int WINAPI camera_set_control(camera *, int, int)
{
    CTraceScope scope("camera_set_control", 0);
    return CAMERA_OK;
}

int WINAPI camera_button_state(camera *)
{
    CTraceScope scope("camera_button_state", 0);
    return CAMERA_OK;
}

int WINAPI camera_wait_for_button(camera *, unsigned int)
{
    CTraceScope scope("camera_wait_for_button", 0);
    return CAMERA_OK;
}

int WINAPI camera_xu_get_flip(camera *)
{
    CTraceScope scope("camera_xu_get_flip", 0);
    return CAMERA_OK;
}

int WINAPI camera_xu_set_flip(camera *, int)
{
    CTraceScope scope("camera_xu_set_flip", 0);
    return CAMERA_OK;
}

int WINAPI camera_xu_get_mirror(camera *)
{
    CTraceScope scope("camera_xu_get_mirror", 0);
    return CAMERA_OK;
}

int WINAPI camera_xu_set_mirror(camera *, int)
{
    CTraceScope scope("camera_xu_set_mirror", 0);
    return CAMERA_OK;
}

int WINAPI camera_xu_set_leds_mode(camera *, int)
{
    CTraceScope scope("camera_xu_set_leds_mode", 0);
    return CAMERA_OK;
}

int WINAPI camera_xu_set_leds(camera *, int)
{
    CTraceScope scope("camera_xu_set_leds", 0);
    return CAMERA_OK;
}

}  // extern "C"
