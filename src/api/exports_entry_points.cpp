// Entry points kept so that hosts written for the full camera interface load and link:
// frame interval, generic controls, button, flip, mirror and LEDs are not offered by
// these readers. Each reads none of its arguments and answers 0.
#include "rvuvc.h"
#include "trace/trace.h"
#include "trace/trace_texts.h"

extern "C" {

// Each call opens a trace scope under its own text and returns CAMERA_OK, without looking up a
// camera or reaching a reader. Success therefore says nothing about the handle: a null or stale
// one gets the same answer. Pointers passed in are never written through, so a host that reads its
// variable afterwards finds what it had put there.
int WINAPI camera_get_frame_interval(camera *, int *)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetFrameInterval, 0);
    return CAMERA_OK;
}

int WINAPI camera_set_frame_interval(camera *, int)
{
    rv::CTraceScope scope(rv::trace_text::exports::kSetFrameInterval, 0);
    return CAMERA_OK;
}

int WINAPI camera_get_controls(camera *, int *)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetControls, 0);
    return CAMERA_OK;
}

int WINAPI camera_get_control_info(camera *, int, void *)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetControlInfo, 0);
    return CAMERA_OK;
}

int WINAPI camera_get_control(camera *, int, int *)
{
    rv::CTraceScope scope(rv::trace_text::exports::kGetControl, 0);
    return CAMERA_OK;
}

int WINAPI camera_set_control(camera *, int, int)
{
    rv::CTraceScope scope(rv::trace_text::exports::kSetControl, 0);
    return CAMERA_OK;
}

// The return value is the only way to answer here, so a host that polls reads 0 each time.
int WINAPI camera_button_state(camera *)
{
    rv::CTraceScope scope(rv::trace_text::exports::kButtonState, 0);
    return CAMERA_OK;
}

// Returns at once whatever the unsigned argument is, so a host that calls this in a loop gets no
// pause from it.
int WINAPI camera_wait_for_button(camera *, unsigned int)
{
    rv::CTraceScope scope(rv::trace_text::exports::kWaitForButton, 0);
    return CAMERA_OK;
}

int WINAPI camera_xu_get_flip(camera *)
{
    rv::CTraceScope scope(rv::trace_text::exports::kXuGetFlip, 0);
    return CAMERA_OK;
}

// Nothing is stored: after a call with 1, camera_xu_get_flip still answers 0.
int WINAPI camera_xu_set_flip(camera *, int)
{
    rv::CTraceScope scope(rv::trace_text::exports::kXuSetFlip, 0);
    return CAMERA_OK;
}

int WINAPI camera_xu_get_mirror(camera *)
{
    rv::CTraceScope scope(rv::trace_text::exports::kXuGetMirror, 0);
    return CAMERA_OK;
}

int WINAPI camera_xu_set_mirror(camera *, int)
{
    rv::CTraceScope scope(rv::trace_text::exports::kXuSetMirror, 0);
    return CAMERA_OK;
}

int WINAPI camera_xu_set_leds_mode(camera *, int)
{
    rv::CTraceScope scope(rv::trace_text::exports::kXuSetLedsMode, 0);
    return CAMERA_OK;
}

int WINAPI camera_xu_set_leds(camera *, int)
{
    rv::CTraceScope scope(rv::trace_text::exports::kXuSetLeds, 0);
    return CAMERA_OK;
}

}  // extern "C"
