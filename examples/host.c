/*
 * host: the smallest complete rvuvc host. It finds the first reader, opens it, captures
 * one 640 x 480 frame, gives the buffer back and closes the reader again.
 *
 * Run from the distribution's bin/sim/ folder it loads the simulator variant of
 * rvuvc.dll found there and drives a simulated reader; beside bin/rvuvc.dll it drives a
 * real one. The exit code names the step that failed (see enum host_step).
 */
#include <stdio.h>

#include <windows.h>
#include <objbase.h>

#include <rvuvc.h>

enum host_step {
    HOST_OK = 0,
    HOST_COM = 1,          /* CoInitializeEx */
    HOST_ENUMERATE = 2,    /* no reader found */
    HOST_OPEN = 3,         /* camera_open */
    HOST_SET_FORMAT = 4,   /* camera_set_format 640 x 480 */
    HOST_START = 5,        /* camera_start_capture */
    HOST_GET_IMAGE = 6,    /* camera_get_image */
    HOST_PUT_IMAGE = 7,    /* camera_put_image */
    HOST_STOP = 8,         /* camera_stop_capture */
    HOST_CLOSE = 9         /* the reader still answered as open after camera_close */
};

enum { FRAME_WIDTH = 640, FRAME_HEIGHT = 480, BUFFER_COUNT = 3, FRAME_TIMEOUT_MS = 10000 };

static int fail(enum host_step step, const char *what, int result)
{
    fprintf(stderr, "host: %s failed (%d)\n", what, result);
    return (int)step;
}

/* Everything between open and close; the caller closes the camera whatever this answers. */
static int capture_one_frame(camera *cam)
{
    camera_format format = {0, FRAME_WIDTH, FRAME_HEIGHT, 0, 0};
    void *frame = NULL;
    int length;
    int result;

    result = camera_set_format(cam, &format);
    if (result != 0)
        return fail(HOST_SET_FORMAT, "camera_set_format 640x480", result);
    printf("format: %dx%d, stride %d, %d bytes per frame\n", format.width, format.height,
           format.stride, format.image_size);

    result = camera_start_capture(cam, BUFFER_COUNT);
    if (result != 0)
        return fail(HOST_START, "camera_start_capture", result);

    /* The buffer is ours, and the camera leaves it alone, until camera_put_image. */
    length = camera_get_image(cam, FRAME_TIMEOUT_MS, &frame);
    if (length == CAMERA_IMAGE_TIMEOUT || length <= 0 || frame == NULL) {
        camera_stop_capture(cam);
        return fail(HOST_GET_IMAGE, length == CAMERA_IMAGE_TIMEOUT ? "camera_get_image (time-out)"
                                                                    : "camera_get_image",
                    length);
    }
    {
        const unsigned char *bytes = (const unsigned char *)frame;
        printf("frame: %d bytes, first bytes %02x %02x %02x %02x\n", length, bytes[0], bytes[1],
               bytes[2], bytes[3]);
    }
    if (length < format.stride * format.height) {
        camera_put_image(cam, frame);
        camera_stop_capture(cam);
        return fail(HOST_GET_IMAGE, "camera_get_image (short frame)", length);
    }

    result = camera_put_image(cam, frame);
    if (result != 0) {
        camera_stop_capture(cam);
        return fail(HOST_PUT_IMAGE, "camera_put_image", result);
    }

    result = camera_stop_capture(cam);
    if (result != 0)
        return fail(HOST_STOP, "camera_stop_capture", result);
    return HOST_OK;
}

int main(void)
{
    camera *cam;
    HRESULT hr;
    int result;
    int step;

    /* camera_open builds a DirectShow graph on this thread, so it must be in a COM
     * apartment; the library leaves that choice to the host. */
    hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (FAILED(hr))
        return fail(HOST_COM, "CoInitializeEx", (int)hr);

    camera_init();
    camera_device_enumerate(NULL, 0);
    printf("readers: %d\n", camera_device_count());
    cam = camera_get_by_index(0);
    if (cam == NULL) {
        camera_cleanup();
        CoUninitialize();
        return fail(HOST_ENUMERATE, "finding a reader", camera_device_count());
    }
    printf("reader 0: %04x:%04x rev %04x, \"%s\" by \"%s\", serial %s\n", camera_get_vid(cam),
           camera_get_pid(cam), camera_get_revision(cam), camera_get_product_name(cam),
           camera_get_manufacturer_name(cam), camera_get_serialnumber(cam));

    result = camera_open(cam);
    if (result != 0) {
        camera_cleanup();
        CoUninitialize();
        /* -3: another process has the reader open. */
        return fail(HOST_OPEN, "camera_open", result);
    }

    step = capture_one_frame(cam);
    camera_close(cam);
    /* A closed camera refuses to capture: this tells that the close took effect. */
    if (step == HOST_OK && camera_start_capture(cam, BUFFER_COUNT) != -1)
        step = fail(HOST_CLOSE, "camera_close", 0);

    camera_cleanup();
    CoUninitialize();
    if (step == HOST_OK)
        printf("host: enumerate, open, capture, close: ok\n");
    return step;
}
