/*
 * rvuvc: user-mode camera library for USB Video Class fingerprint readers.
 *
 * The one header a host includes. Every function is exported from rvuvc.dll under its
 * plain name. Camera handles come from camera_get_by_index or camera_get_by_vid_pid and
 * stay valid while the camera is registered (until a later camera_device_enumerate no
 * longer finds the reader, camera_cleanup drops the last user, or the DLL is unloaded).
 * A handle that is not registered is refused with each function's own failure value.
 *
 * The thread that opens a camera must be in a COM apartment: its own, or the process's
 * multithreaded apartment that another thread holds open.
 *
 * Inside a DllMain (under the loader lock) the calls that start or end threads refuse at
 * once and change nothing: camera_open, camera_start_capture, camera_stop_capture and
 * camera_flush answer CAMERA_FAILED; camera_close, camera_device_enumerate and
 * camera_cleanup return without effect.
 */
#ifndef RVUVC_H
#define RVUVC_H

#include <stddef.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef RVUVC_BUILDING_LIBRARY
#define RVUVC_API
#else
#define RVUVC_API __declspec(dllimport)
#endif

typedef struct camera camera;

#pragma pack(push, 1)
/* One entry of the filter array of camera_device_enumerate: product ID first. */
typedef struct camera_device_filter {
    unsigned short pid;
    unsigned short vid;
} camera_device_filter;
#pragma pack(pop)

/* Frame geometry, as read by camera_get_format and chosen by camera_set_format. */
typedef struct camera_format {
    unsigned int reserved;   /* neither read nor written by the library */
    int width;
    int height;
    int stride;              /* bytes per line: (bits per pixel / 8) x width */
    int image_size;          /* bytes per frame: the length camera_get_image answers */
} camera_format;

#if defined(__cplusplus) && __cplusplus >= 201103L
#define RVUVC_STATIC_ASSERT(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define RVUVC_STATIC_ASSERT(c, m) _Static_assert(c, m)
#else
/* Older C: a negative array size stops the build; a declaration, so the ';' after each
 * use is not a stray one at file scope. */
#define RVUVC_PASTE_(a, b) a##b
#define RVUVC_PASTE(a, b) RVUVC_PASTE_(a, b)
#define RVUVC_STATIC_ASSERT(c, m) typedef char RVUVC_PASTE(rvuvc_layout_check_, __LINE__)[(c) ? 1 : -1]
#endif
RVUVC_STATIC_ASSERT(sizeof(camera_device_filter) == 4, "camera_device_filter is 4 bytes");
RVUVC_STATIC_ASSERT(sizeof(camera_format) == 20, "camera_format is 20 bytes");
RVUVC_STATIC_ASSERT(offsetof(camera_format, width) == 4, "width at 4");
RVUVC_STATIC_ASSERT(offsetof(camera_format, height) == 8, "height at 8");
RVUVC_STATIC_ASSERT(offsetof(camera_format, stride) == 12, "stride at 12");
RVUVC_STATIC_ASSERT(offsetof(camera_format, image_size) == 16, "image_size at 16");

/* Results. Each function's comment below says which of these it answers. */
#define CAMERA_OK 0                 /* success */
#define CAMERA_FAILED (-1)          /* failure, or a handle the registry does not hold */
#define CAMERA_ALREADY_OPEN 1       /* camera_open: the camera was open already */
#define CAMERA_UNKNOWN_HANDLE (-2)  /* camera_open: a handle the registry does not hold */
#define CAMERA_IN_USE (-3)          /* camera_open: another process or handle has the reader */
/* Result of camera_get_image when no frame arrived within the time-out. */
#define CAMERA_IMAGE_TIMEOUT (-1460)
/* Extension-unit failures passed up as HRESULTs (negative, so "result >= 0" stays the
 * test of success): the worker gave no result within 2000 ms; no worker runs. */
#define CAMERA_XU_NO_RESULT ((int)0x80070102)
#define CAMERA_XU_NO_WORKER ((int)0x80004005)
/* Register read by camera_xu_get_finger and written by camera_xu_set_finger. */
#define CAMERA_FINGER_REGISTER 0xF000

/* Users and registry. */
RVUVC_API void WINAPI camera_init(void);
RVUVC_API void WINAPI camera_cleanup(void);
RVUVC_API void WINAPI camera_device_enumerate(const camera_device_filter *filter,
                                              unsigned int filter_count);
RVUVC_API int WINAPI camera_device_count(void);
RVUVC_API camera *WINAPI camera_get_by_index(int index);
RVUVC_API camera *WINAPI camera_get_by_vid_pid(unsigned short vid, unsigned short pid);

/* Open and close: CAMERA_OK opened, CAMERA_ALREADY_OPEN, CAMERA_FAILED,
 * CAMERA_UNKNOWN_HANDLE, CAMERA_IN_USE. A failed first attempt is retried after 300 ms. An
 * open camera is closed and opened afresh (CAMERA_OK, about 500 ms, the format to be
 * chosen again); CAMERA_ALREADY_OPEN only when another thread opened it meanwhile. */
RVUVC_API int WINAPI camera_open(camera *handle);
RVUVC_API void WINAPI camera_close(camera *handle);

/* Identity; texts are UTF-8 and live inside the registered camera. camera_get_filename
 * answers the key text "vvvv&pppp&rrrr&serial" (lower-case hexadecimal IDs and revision,
 * ffff without one), which also names the reader's "in use" mutex "Global\<key>". */
RVUVC_API const char *WINAPI camera_get_filename(camera *handle);
RVUVC_API unsigned short WINAPI camera_get_vid(camera *handle);
RVUVC_API unsigned short WINAPI camera_get_pid(camera *handle);
RVUVC_API unsigned short WINAPI camera_get_revision(camera *handle);
RVUVC_API const char *WINAPI camera_get_product_name(camera *handle);
RVUVC_API const char *WINAPI camera_get_manufacturer_name(camera *handle);
RVUVC_API const char *WINAPI camera_get_serialnumber(camera *handle);

/* Capture and frames. camera_start_capture takes from 1 buffer up to as many as memory
 * holds; 0, or more than that, is CAMERA_FAILED and changes nothing. camera_get_image answers the frame
 * length, CAMERA_IMAGE_TIMEOUT, or CAMERA_FAILED for every failure alike (not open, reader
 * lost, capture stopped or camera closed while waiting); the buffer belongs to the caller
 * until camera_put_image. camera_stop_capture and camera_close end every wait at once. */
RVUVC_API int WINAPI camera_start_capture(camera *handle, unsigned int buf_cnt);
RVUVC_API int WINAPI camera_stop_capture(camera *handle);
RVUVC_API int WINAPI camera_get_image(camera *handle, unsigned int timeout_ms, void **buffer);
RVUVC_API int WINAPI camera_put_image(camera *handle, void *buffer);
RVUVC_API int WINAPI camera_flush(camera *handle);

/* Stream format. camera_get_format writes the format camera_set_format put in force since
 * the open, or answers CAMERA_FAILED and writes nothing. A capability without a width, a
 * height or at least 8 bits per pixel is never chosen. */
RVUVC_API int WINAPI camera_get_format(camera *handle, camera_format *format);
RVUVC_API int WINAPI camera_set_format(camera *handle, camera_format *format);

/* Extension unit: a result of 0 or more is success. The finger exports read and write
 * sensor register CAMERA_FINGER_REGISTER, a register like any other. Once the reader is
 * lost, these and the format and capture calls answer CAMERA_FAILED at once. */
RVUVC_API int WINAPI camera_xu_sensor_read(camera *handle, int address);
RVUVC_API int WINAPI camera_xu_sensor_write(camera *handle, int address, int value);
RVUVC_API int WINAPI camera_xu_flash_read(camera *handle, int address, int length, void *buffer);
RVUVC_API int WINAPI camera_xu_get_finger(camera *handle);
RVUVC_API int WINAPI camera_xu_set_finger(camera *handle, int value);

/* Entry points kept for compatibility: each does nothing and answers 0. */
RVUVC_API int WINAPI camera_get_frame_interval(camera *handle, int *interval);
RVUVC_API int WINAPI camera_set_frame_interval(camera *handle, int interval);
RVUVC_API int WINAPI camera_get_controls(camera *handle, int *count);
RVUVC_API int WINAPI camera_get_control_info(camera *handle, int control, void *info);
RVUVC_API int WINAPI camera_get_control(camera *handle, int control, int *value);
RVUVC_API int WINAPI camera_set_control(camera *handle, int control, int value);
RVUVC_API int WINAPI camera_button_state(camera *handle);
RVUVC_API int WINAPI camera_wait_for_button(camera *handle, unsigned int timeout_ms);
RVUVC_API int WINAPI camera_xu_get_flip(camera *handle);
RVUVC_API int WINAPI camera_xu_set_flip(camera *handle, int flip);
RVUVC_API int WINAPI camera_xu_get_mirror(camera *handle);
RVUVC_API int WINAPI camera_xu_set_mirror(camera *handle, int mirror);
RVUVC_API int WINAPI camera_xu_set_leds_mode(camera *handle, int mode);
RVUVC_API int WINAPI camera_xu_set_leds(camera *handle, int leds);

#ifdef __cplusplus
}
#endif

#endif /* RVUVC_H */
