/*
 * host_msvc: an rvuvc host as Microsoft's toolchain builds one: compiled for the MSVC ABI,
 * linked against lib/rvuvc.lib, with an entry point of its own and no C runtime at all, so
 * that nothing but the header, the import library and the DLL stands between it and the
 * library. It enumerates, opens the first reader, captures one frame, writes and reads
 * the finger register and closes. The exit code names the step that failed.
 */
#include <rvuvc.h>
#include <objbase.h>

enum host_step {
    STEP_OK = 0,
    STEP_COM = 1,
    STEP_ENUMERATE = 2,
    STEP_OPEN = 3,
    STEP_SET_FORMAT = 4,
    STEP_START = 5,
    STEP_GET_IMAGE = 6,
    STEP_PUT_IMAGE = 7,
    STEP_STOP = 8,
    STEP_FINGER = 9,
    STEP_CLOSE = 10
};

enum { FRAME_WIDTH = 640, FRAME_HEIGHT = 480, BUFFER_COUNT = 3, FRAME_TIMEOUT_MS = 10000, FINGER_DOWN = 1 };

/* No C runtime, so no printf: text goes to the standard output handle as it is. */
static void put_text(const char *text)
{
    DWORD length = 0;
    DWORD written = 0;
    while (text[length] != '\0')
        ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, NULL);
}

static void put_number(int value)
{
    char digits[12];
    int at = (int)sizeof digits - 1;
    unsigned int magnitude = value < 0 ? 0u - (unsigned int)value : (unsigned int)value;
    digits[at] = '\0';
    do {
        digits[--at] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[--at] = '-';
    put_text(digits + at);
}

static int fail(enum host_step step, const char *what, int result)
{
    put_text("host_msvc: ");
    put_text(what);
    put_text(" failed (");
    put_number(result);
    put_text(")\n");
    return (int)step;
}

static void put_field(const char *name, const char *text)
{
    put_text(name);
    put_text(text != NULL ? text : "(null)");
    put_text("\n");
}

/* Between open and close; the caller closes the camera whatever this answers. */
static int capture_and_read_finger(camera *cam)
{
    camera_format format;
    void *frame = NULL;
    int length;
    int result;

    format.reserved = 0;
    format.width = FRAME_WIDTH;
    format.height = FRAME_HEIGHT;
    format.stride = 0;
    format.image_size = 0;
    result = camera_set_format(cam, &format);
    if (result != CAMERA_OK)
        return fail(STEP_SET_FORMAT, "camera_set_format 640x480", result);
    result = camera_start_capture(cam, BUFFER_COUNT);
    if (result != CAMERA_OK)
        return fail(STEP_START, "camera_start_capture", result);

    length = camera_get_image(cam, FRAME_TIMEOUT_MS, &frame);
    if (length <= 0 || frame == NULL) {
        camera_stop_capture(cam);
        return fail(STEP_GET_IMAGE, "camera_get_image", length);
    }
    put_text("frame: ");
    put_number(length);
    put_text(" bytes\n");
    result = camera_put_image(cam, frame);
    if (length != format.image_size || format.image_size != format.stride * format.height) {
        camera_stop_capture(cam);
        return fail(STEP_GET_IMAGE, "camera_get_image (a frame of another size than the format's)", length);
    }
    if (result != CAMERA_OK) {
        camera_stop_capture(cam);
        return fail(STEP_PUT_IMAGE, "camera_put_image", result);
    }
    result = camera_stop_capture(cam);
    if (result != CAMERA_OK)
        return fail(STEP_STOP, "camera_stop_capture", result);

    /* Extension-unit calls succeed with any result of 0 or more. */
    result = camera_xu_set_finger(cam, FINGER_DOWN);
    if (result < 0)
        return fail(STEP_FINGER, "camera_xu_set_finger", result);
    result = camera_xu_get_finger(cam);
    if (result != FINGER_DOWN)
        return fail(STEP_FINGER, "camera_xu_get_finger (the value just written)", result);
    put_text("finger register: ");
    put_number(result);
    put_text("\n");
    return STEP_OK;
}

static int run_host(void)
{
    camera *cam;
    int result;
    int step;

    /* camera_open builds a DirectShow graph on this thread: it must be in a COM apartment. */
    if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED)))
        return fail(STEP_COM, "CoInitializeEx", 0);
    camera_init();
    camera_device_enumerate(NULL, 0);
    cam = camera_get_by_index(0);
    if (cam == NULL) {
        step = fail(STEP_ENUMERATE, "finding a reader", camera_device_count());
    } else {
        put_field("product: ", camera_get_product_name(cam));
        put_field("serial: ", camera_get_serialnumber(cam));
        result = camera_open(cam);
        if (result != CAMERA_OK) {
            step = fail(STEP_OPEN, "camera_open", result);
        } else {
            step = capture_and_read_finger(cam);
            camera_close(cam);
            /* A closed camera refuses to capture: the close took effect. */
            if (step == STEP_OK && camera_start_capture(cam, BUFFER_COUNT) != CAMERA_FAILED)
                step = fail(STEP_CLOSE, "camera_close", 0);
        }
    }
    camera_cleanup();
    CoUninitialize();
    if (step == STEP_OK)
        put_text("host_msvc: enumerate, open, capture, finger, close: ok\n");
    return step;
}

/* The process's entry point (lld-link /entry): there is no C runtime to call main. */
void __stdcall host_entry(void)
{
    ExitProcess((UINT)run_host());
}
