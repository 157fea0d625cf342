/**
 * @file rvuvc.h
 * @brief rvuvc: user-mode camera library for USB Video Class fingerprint readers.
 *
 * The one header a host includes. Every function is exported from rvuvc.dll under its
 * plain name, with the WINAPI calling convention. Camera handles come from
 * camera_get_by_index() or camera_get_by_vid_pid() and stay valid while the camera is
 * registered: until a later camera_device_enumerate() no longer finds the reader,
 * camera_cleanup() drops the last user, or the DLL is unloaded. A handle that is not
 * registered (null, stale or made up) is refused with each function's own failure value,
 * never a crash.
 *
 * Threads: every function may be called from any thread at any time, also at the same
 * time for one camera. The thread that opens a camera must be in a COM apartment: one it
 * entered itself, or the process's multithreaded apartment that another thread holds open.
 *
 * Inside a DllMain (under the loader lock) no thread can start or end, so the functions
 * that would start or end one refuse at once and change nothing: camera_open(),
 * camera_start_capture(), camera_stop_capture() and camera_flush() answer CAMERA_FAILED;
 * camera_close(), camera_device_enumerate() and camera_cleanup() return without effect.
 *
 * The usual order: camera_device_enumerate(), camera_get_by_index(), camera_open(),
 * camera_set_format(), camera_start_capture(), then camera_get_image() and
 * camera_put_image() for each frame, camera_stop_capture(), camera_close().
 */
#ifndef RVUVC_H
#define RVUVC_H

#include <stddef.h>
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/** @cond RVUVC_INTERNAL */
#ifdef RVUVC_BUILDING_LIBRARY
#define RVUVC_API
#else
#define RVUVC_API __declspec(dllimport)
#endif
/** @endcond */

/**
 * @brief A camera: one reader, opaque to the host. A camera * is the handle every
 * function but the registry's takes.
 */
typedef struct camera camera;

#pragma pack(push, 1)
/**
 * @brief One entry of the filter array of camera_device_enumerate(): product ID first,
 * 4 bytes, entries packed one after the other.
 */
typedef struct camera_device_filter {
    unsigned short pid; /**< USB product ID */
    unsigned short vid; /**< USB vendor ID */
} camera_device_filter;
#pragma pack(pop)

/** @brief Frame geometry, as read by camera_get_format() and chosen by camera_set_format(). */
typedef struct camera_format {
    unsigned int reserved;   /**< neither read nor written by the library */
    int width;               /**< pixels per line */
    int height;              /**< lines */
    int stride;              /**< bytes per line: (bits per pixel / 8) x width */
    int image_size;          /**< bytes per frame: the length camera_get_image() answers */
} camera_format;

/** @cond RVUVC_INTERNAL */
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
/** @endcond */

/**
 * @defgroup results Result values
 * @brief What the functions answer. Each function's description says which of these it
 * answers; the extension-unit functions succeed with any result of 0 or more.
 * @{
 */
/** @brief Success. */
#define CAMERA_OK 0
/** @brief Failure, or (for most functions) a handle the registry does not hold. */
#define CAMERA_FAILED (-1)
/** @brief camera_open(): another thread opened the camera again while this call reopened it (a success). */
#define CAMERA_ALREADY_OPEN 1
/** @brief camera_open(): a handle the registry does not hold. */
#define CAMERA_UNKNOWN_HANDLE (-2)
/** @brief camera_open(): another process, or another open of this process, has the reader. */
#define CAMERA_IN_USE (-3)
/** @brief camera_get_image(): no frame arrived within the time-out. */
#define CAMERA_IMAGE_TIMEOUT (-1460)
/**
 * @brief Extension-unit functions: the camera's worker thread gave no result within
 * 2000 ms (it was busy with earlier requests of other threads). An HRESULT, negative.
 */
#define CAMERA_XU_NO_RESULT ((int)0x80070102)
/** @brief Extension-unit functions: no worker thread runs for the camera. An HRESULT, negative. */
#define CAMERA_XU_NO_WORKER ((int)0x80004005)
/** @} */

/**
 * @brief The sensor register camera_xu_get_finger() reads and camera_xu_set_finger()
 * writes: a register like any other, not a finger detector.
 */
#define CAMERA_FINGER_REGISTER 0xF000

/**
 * @defgroup registry Users and registry
 * @brief The process-wide registry of readers, and the count of its users.
 * @{
 */

/**
 * @brief Counts one more user of the library.
 *
 * Optional: the registry exists from the moment the DLL is loaded. What it adds is a
 * count that camera_cleanup() takes down. Neither enumerates nor touches the registry.
 * Callable at any time, from any thread.
 */
RVUVC_API void WINAPI camera_init(void);

/**
 * @brief Counts one user less; the call that drops the last user empties the registry.
 *
 * Emptying the registry closes and releases every camera, so every handle becomes stale
 * and every identity text invalid. Without a camera_init() before it, it changes nothing.
 * Call it before FreeLibrary: the unload releases what is still registered as well, but
 * inside the loader lock. Callable at any time, from any thread.
 */
RVUVC_API void WINAPI camera_cleanup(void);

/**
 * @brief Finds the attached and started readers and merges them into the registry.
 *
 * Readers whose device is gone, or that the filter excludes, leave the registry (their
 * handles become stale; an open, streaming one is stopped and its reader given back);
 * readers still there keep their handles; new ones are appended.
 * @param filter entries of the readers to keep: a reader is kept when its vendor ID and
 * product ID both equal those of one entry; NULL keeps every reader
 * @param filter_count number of entries in filter
 */
RVUVC_API void WINAPI camera_device_enumerate(const camera_device_filter *filter,
                                              unsigned int filter_count);

/**
 * @brief Number of cameras in the registry.
 * @return 0 or more
 */
RVUVC_API int WINAPI camera_device_count(void);

/**
 * @brief The registered camera at a position.
 * @param index 0 to camera_device_count() - 1
 * @return its handle; NULL for a negative index or one not below the count
 */
RVUVC_API camera *WINAPI camera_get_by_index(int index);

/**
 * @brief The first registered camera with these IDs.
 * @param vid USB vendor ID
 * @param pid USB product ID
 * @return its handle (of the camera that entered the registry first); NULL when none fits
 */
RVUVC_API camera *WINAPI camera_get_by_vid_pid(unsigned short vid, unsigned short pid);
/** @} */

/**
 * @defgroup open Open and close
 * @{
 */

/**
 * @brief Opens the reader for this process's exclusive use.
 *
 * Builds the capture graph and starts the camera's worker thread. The calling thread must
 * be in a COM apartment. A first attempt that fails is retried once, after a close and
 * 300 ms, so a refused open answers after those 300 ms and the two attempts (about 500 ms
 * in all for a reader without an extension unit on the simulator); a camera that is open already is
 * closed and opened afresh (CAMERA_OK after about 500 ms; the format is to be chosen again).
 * @param handle a registered camera
 * @retval CAMERA_OK opened
 * @retval CAMERA_ALREADY_OPEN another thread opened it again meanwhile
 * @retval CAMERA_FAILED no COM apartment, device not found, graph not built, no extension
 * unit, called inside a DllMain
 * @retval CAMERA_UNKNOWN_HANDLE the registry does not hold handle
 * @retval CAMERA_IN_USE another process, or another open in this one, has the reader
 */
RVUVC_API int WINAPI camera_open(camera *handle);

/**
 * @brief Closes the camera: stops its capture, ends every wait in camera_get_image() with
 * CAMERA_FAILED, stops its worker and lets other processes open the reader.
 *
 * Takes about 200 ms. Buffers the host still holds stay valid until camera_put_image().
 * A camera that is not open, or a handle the registry does not hold: nothing happens.
 * @param handle a registered camera
 */
RVUVC_API void WINAPI camera_close(camera *handle);
/** @} */

/**
 * @defgroup identity Identity
 * @brief Fixed when enumeration registers the camera. The texts are UTF-8 and live inside
 * the camera: valid while it is registered; copy them to keep them longer.
 * @{
 */

/**
 * @brief The key text "vid&pid&revision&serial": vendor ID, product ID and revision as four
 * lower-case hexadecimal digits each (ffff without a revision), then the serial number,
 * e.g. "1ace&000d&0100&{00000001}". The reader's machine-wide "in use" lock is named
 * "Global" followed by it, or by it and a numbered fallback ending ("%#1" to "%#15") while
 * another account holds the earlier names (see README, Security).
 * @param handle a registered camera
 * @return the text (at most 127 bytes); NULL for a handle the registry does not hold
 */
RVUVC_API const char *WINAPI camera_get_filename(camera *handle);
/**
 * @brief USB vendor ID.
 * @param handle a registered camera
 * @return the ID; 0 for a handle the registry does not hold
 */
RVUVC_API unsigned short WINAPI camera_get_vid(camera *handle);
/**
 * @brief USB product ID.
 * @param handle a registered camera
 * @return the ID; 0 for a handle the registry does not hold
 */
RVUVC_API unsigned short WINAPI camera_get_pid(camera *handle);
/**
 * @brief Device revision.
 * @param handle a registered camera
 * @return the revision; 0 for a handle the registry does not hold
 */
RVUVC_API unsigned short WINAPI camera_get_revision(camera *handle);
/**
 * @brief Product name. The maker's readers are named from the library's own table
 * ("Tessaly M1 Reader" to "Tessaly M4 Reader", manufacturer "Ravenel, Inc."); other
 * devices keep the names their driver gives them.
 * @param handle a registered camera
 * @return the text (at most 63 bytes); NULL for a handle the registry does not hold
 */
RVUVC_API const char *WINAPI camera_get_product_name(camera *handle);
/**
 * @brief Manufacturer name.
 * @param handle a registered camera
 * @return the text (at most 63 bytes); NULL for a handle the registry does not hold
 */
RVUVC_API const char *WINAPI camera_get_manufacturer_name(camera *handle);
/**
 * @brief Serial number, in lower case.
 * @param handle a registered camera
 * @return the text (at most 63 bytes); NULL for a handle the registry does not hold
 */
RVUVC_API const char *WINAPI camera_get_serialnumber(camera *handle);
/** @} */

/**
 * @defgroup capture Capture and frames
 * @brief Frames are YUY2 bytes in buffers the camera allocates at camera_start_capture()
 * and lends one at a time.
 * @{
 */

/**
 * @brief Allocates the frame buffers and starts the stream.
 *
 * Call it after camera_set_format(). A later call replaces the buffers; one the host
 * still holds stays valid until it is given back.
 * @param handle an open camera
 * @param buf_cnt number of frame buffers, each of the format's image size: from 1 up to as
 * many as the machine's free memory and page file hold; 0, or more, answers CAMERA_FAILED
 * and leaves a capture in progress as it was
 * @retval CAMERA_OK streaming
 * @retval CAMERA_FAILED not open, a buffer count out of range, the reader lost, the
 * platform refused, called inside a DllMain, or a handle the registry does not hold
 */
RVUVC_API int WINAPI camera_start_capture(camera *handle, unsigned int buf_cnt);

/**
 * @brief Stops the stream and ends every wait in camera_get_image() on the camera at once
 * with CAMERA_FAILED. Buffers the host holds stay valid until it gives them back.
 * @param handle an open camera
 * @retval CAMERA_OK stopped, or not capturing
 * @retval CAMERA_FAILED not open, the platform refused, called inside a DllMain, or a
 * handle the registry does not hold
 */
RVUVC_API int WINAPI camera_stop_capture(camera *handle);

/**
 * @brief Takes the oldest captured frame, waiting for one up to a time-out.
 *
 * From then on the buffer is the caller's: the library neither writes nor frees it until
 * camera_put_image(), which must be called once, with the camera it came from. Buffers the
 * host holds are not refilled: with all of them held, new frames are dropped. When the
 * host falls behind, the oldest queued frame is overwritten. Frames queued before
 * camera_stop_capture() are still handed out after it; a wait begun after the stop runs to
 * its time-out.
 * @param handle an open camera
 * @param timeout_ms milliseconds to wait; 0 does not wait; 0xFFFFFFFF waits without limit
 * @param[out] buffer receives the frame's address on success; not written for a handle
 * the registry does not hold
 * @return the frame's length in bytes (more than 0) on success
 * @retval CAMERA_IMAGE_TIMEOUT no frame within the time-out
 * @retval CAMERA_FAILED every failure alike (the trace tells them apart): not open, the
 * capture stopped or the camera closed while waiting, the reader lost (seen whether or not
 * it streams), a null buffer, or a handle the registry does not hold
 */
RVUVC_API int WINAPI camera_get_image(camera *handle, unsigned int timeout_ms, void **buffer);

/**
 * @brief Gives a buffer from camera_get_image() back to its camera.
 * @param handle the camera the buffer came from
 * @param buffer the address camera_get_image() gave
 * @retval CAMERA_OK taken back for the next frames
 * @retval CAMERA_FAILED a null buffer, one this camera did not lend, a closed camera (it
 * takes its own buffer back and frees it all the same), or a handle the registry does not
 * hold (a buffer of a camera that left the registry is freed)
 */
RVUVC_API int WINAPI camera_put_image(camera *handle, void *buffer);

/**
 * @brief Restarts a running stream: pauses the graph for 20 ms and runs it again.
 * @param handle a registered camera
 * @retval CAMERA_OK done, or nothing to do (not capturing)
 * @retval CAMERA_FAILED called inside a DllMain, or a handle the registry does not hold
 */
RVUVC_API int WINAPI camera_flush(camera *handle);
/** @} */

/**
 * @defgroup format Stream format
 * @{
 */

/**
 * @brief Reads the format in force: the one camera_set_format() chose since the open.
 * @param handle an open camera
 * @param[out] format receives width, height, stride and image size (the length of every
 * frame camera_get_image() hands out); its reserved field is not written, and nothing is
 * written on a failure
 * @retval CAMERA_OK read
 * @retval CAMERA_FAILED not open, no format in force, the reader lost, a null format, or a
 * handle the registry does not hold
 */
RVUVC_API int WINAPI camera_get_format(camera *handle, camera_format *format);

/**
 * @brief Chooses the frame size among those the reader offers; only while not capturing.
 * @param handle an open camera
 * @param[in,out] format width and height are read; stride and image size are filled in
 * on success; reserved is neither read nor written
 * @retval CAMERA_OK in force
 * @retval CAMERA_FAILED not open, capturing, a null format, the reader lost, or the size is
 * not offered by a capability that carries frames (one without a width, a height or at
 * least 8 bits per pixel is never chosen)
 * @note A handle the registry does not hold answers CAMERA_OK, not CAMERA_FAILED: tell a
 * stale handle by another call, e.g. camera_get_filename() answering NULL.
 */
RVUVC_API int WINAPI camera_set_format(camera *handle, camera_format *format);
/** @} */

/**
 * @defgroup xu Extension unit
 * @brief Registers of the image sensor and the reader's flash, through the UVC extension
 * unit. Requests of one camera are performed one at a time by its worker thread and never
 * hold up its frames. Each request goes to the device with a limit of 500 ms; one not
 * answered in time fails with CAMERA_FAILED and marks the unit: every later call of that
 * camera fails at once with CAMERA_FAILED until it is closed and opened again. A success
 * is any result of 0 or more: test result >= 0, not result == 0. Any other negative
 * result is a failure too.
 * @{
 */

/**
 * @brief Reads one sensor register.
 * @param handle an open camera
 * @param address the register
 * @return the register's value, 0 to 255, on success
 * @retval CAMERA_FAILED not open, the transfer failed or timed out, the unit is marked,
 * the device lost, or a handle the registry does not hold
 * @retval CAMERA_XU_NO_RESULT the worker gave no result within 2000 ms
 * @retval CAMERA_XU_NO_WORKER no worker thread runs
 */
RVUVC_API int WINAPI camera_xu_sensor_read(camera *handle, int address);

/**
 * @brief Writes one sensor register.
 * @param handle an open camera
 * @param address the register
 * @param value the value; its low 8 bits are written
 * @retval CAMERA_OK written
 * @retval CAMERA_FAILED as camera_xu_sensor_read()
 * @retval CAMERA_XU_NO_RESULT as camera_xu_sensor_read()
 * @retval CAMERA_XU_NO_WORKER as camera_xu_sensor_read()
 */
RVUVC_API int WINAPI camera_xu_sensor_write(camera *handle, int address, int value);

/**
 * @brief Reads flash memory, in chunks of 8 bytes.
 * @param handle an open camera
 * @param address the first byte's address
 * @param length bytes to read, more than 0
 * @param[out] buffer receives the bytes; on a failure, bytes of chunks not read are left
 * as they were
 * @return on success the first byte of the last chunk read, 0 to 255 (so any result of 0
 * or more is a success); on failure the first failing chunk's failure, and no further
 * chunk is read
 * @retval CAMERA_FAILED as camera_xu_sensor_read(), and for a length of 0 or less or a null buffer
 * @retval CAMERA_XU_NO_RESULT as camera_xu_sensor_read()
 * @retval CAMERA_XU_NO_WORKER as camera_xu_sensor_read()
 */
RVUVC_API int WINAPI camera_xu_flash_read(camera *handle, int address, int length, void *buffer);

/**
 * @brief Reads the finger register: camera_xu_sensor_read() of CAMERA_FINGER_REGISTER.
 * @param handle an open camera
 * @return as camera_xu_sensor_read()
 */
RVUVC_API int WINAPI camera_xu_get_finger(camera *handle);

/**
 * @brief Writes the finger register: camera_xu_sensor_write() of CAMERA_FINGER_REGISTER.
 * @param handle an open camera
 * @param value the value; its low 8 bits are written
 * @return as camera_xu_sensor_write()
 */
RVUVC_API int WINAPI camera_xu_set_finger(camera *handle, int value);
/** @} */

/**
 * @defgroup compat Entry points kept for compatibility
 * @brief Each does nothing, reads none of its arguments (any handle, also NULL, is fine)
 * and answers 0.
 * @{
 */
/** @brief Does nothing. @param handle not read @param interval not read @return 0 */
RVUVC_API int WINAPI camera_get_frame_interval(camera *handle, int *interval);
/** @brief Does nothing. @param handle not read @param interval not read @return 0 */
RVUVC_API int WINAPI camera_set_frame_interval(camera *handle, int interval);
/** @brief Does nothing. @param handle not read @param count not read @return 0 */
RVUVC_API int WINAPI camera_get_controls(camera *handle, int *count);
/** @brief Does nothing. @param handle not read @param control not read @param info not read @return 0 */
RVUVC_API int WINAPI camera_get_control_info(camera *handle, int control, void *info);
/** @brief Does nothing. @param handle not read @param control not read @param value not read @return 0 */
RVUVC_API int WINAPI camera_get_control(camera *handle, int control, int *value);
/** @brief Does nothing. @param handle not read @param control not read @param value not read @return 0 */
RVUVC_API int WINAPI camera_set_control(camera *handle, int control, int value);
/** @brief Does nothing. @param handle not read @return 0 */
RVUVC_API int WINAPI camera_button_state(camera *handle);
/** @brief Does nothing and returns at once. @param handle not read @param timeout_ms not read @return 0 */
RVUVC_API int WINAPI camera_wait_for_button(camera *handle, unsigned int timeout_ms);
/** @brief Does nothing. @param handle not read @return 0 */
RVUVC_API int WINAPI camera_xu_get_flip(camera *handle);
/** @brief Does nothing. @param handle not read @param flip not read @return 0 */
RVUVC_API int WINAPI camera_xu_set_flip(camera *handle, int flip);
/** @brief Does nothing. @param handle not read @return 0 */
RVUVC_API int WINAPI camera_xu_get_mirror(camera *handle);
/** @brief Does nothing. @param handle not read @param mirror not read @return 0 */
RVUVC_API int WINAPI camera_xu_set_mirror(camera *handle, int mirror);
/** @brief Does nothing. @param handle not read @param mode not read @return 0 */
RVUVC_API int WINAPI camera_xu_set_leds_mode(camera *handle, int mode);
/** @brief Does nothing. @param handle not read @param leds not read @return 0 */
RVUVC_API int WINAPI camera_xu_set_leds(camera *handle, int leds);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* RVUVC_H */
