/**
 * @file rvuvc.hpp
 * @brief Header-only C++17 layer over rvuvc.h: owning types for the library session, an
 * open camera and a lent frame, and results as std::error_code.
 *
 * The layer makes the common host mistakes impossible to write: a frame buffer is given
 * back exactly once, to the camera that lent it, when its rvuvc::frame goes out of scope;
 * an open camera is closed by the destructor of its rvuvc::camera on every path out of a
 * scope; extension-unit results are told apart by sign (any value of 0 or more is a
 * success), never by a comparison with 0; time-outs are std::chrono durations.
 *
 * Nothing here throws to report a result: every call that can fail reports through a
 * std::error_code of rvuvc::category(), whose value is the library's own result
 * (rvuvc::errc names them). Copying identity texts and building the list of readers may
 * allocate; under a build without exceptions an allocation failure ends the program as
 * the standard library does.
 *
 * Threads: every member function may be called from any thread, as the C functions may,
 * except that one rvuvc::frame object must not be used by two threads at once. The thread
 * that opens a camera must be in a COM apartment (see rvuvc.h).
 *
 * @code
 * rvuvc::session session;
 * std::error_code ec;
 * for (const rvuvc::reader &reader : session.readers()) {
 *     rvuvc::camera cam = rvuvc::camera::open(reader, ec);
 *     if (ec) continue;
 *     cam.set_format(640, 480, ec);
 *     cam.start_capture(3, ec);
 *     rvuvc::frame frame = cam.next_frame(std::chrono::seconds(2), ec);
 *     if (!ec) use(frame.y_plane());
 * }   // the frame is given back, then the camera is closed
 * @endcode
 */
#ifndef RVUVC_HPP
#define RVUVC_HPP

#include <rvuvc.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

/** @brief The C++ layer over the rvuvc C API. */
namespace rvuvc {

/**
 * @brief The library's result values that are not a success, as an error code enum of
 * rvuvc::category().
 *
 * An std::error_code holding one of these compares equal to it (`ec == rvuvc::errc::in_use`).
 */
enum class errc : int {
    /** CAMERA_FAILED (-1): not open, an unknown handle, the device lost, the platform refused. */
    failed = CAMERA_FAILED,
    /** CAMERA_UNKNOWN_HANDLE (-2): camera_open was given a handle the registry does not hold. */
    unknown_handle = CAMERA_UNKNOWN_HANDLE,
    /** CAMERA_IN_USE (-3): another process or handle has the reader open. */
    in_use = CAMERA_IN_USE,
    /** CAMERA_IMAGE_TIMEOUT (-1460): no frame arrived within the time-out. */
    image_timeout = CAMERA_IMAGE_TIMEOUT,
    /** CAMERA_XU_NO_RESULT (0x80070102): the camera's worker gave no result within 2000 ms. */
    xu_no_result = CAMERA_XU_NO_RESULT,
    /** CAMERA_XU_NO_WORKER (0x80004005): no worker thread runs for the camera. */
    xu_no_worker = CAMERA_XU_NO_WORKER,
};

/**
 * @brief The error category of the library's result values.
 *
 * message() has a sentence for every value rvuvc.h names (CAMERA_OK and
 * CAMERA_ALREADY_OPEN included) and says "rvuvc result N" for any other.
 * default_error_condition() maps the two time-outs to std::errc::timed_out.
 */
class error_category final : public std::error_category {
public:
    /** @return "rvuvc" */
    const char *name() const noexcept override { return "rvuvc"; }

    /**
     * @brief The sentence for a result value.
     * @param value a result of one of the library's functions
     * @return the sentence; never empty
     */
    std::string message(int value) const override
    {
        switch (value) {
        case CAMERA_OK:
            return "success";
        case CAMERA_ALREADY_OPEN:
            return "the camera was open already";
        case CAMERA_FAILED:
            return "the call failed (the camera is not open, the handle is unknown, the device is lost, "
                   "or the platform refused)";
        case CAMERA_UNKNOWN_HANDLE:
            return "the handle names no registered camera";
        case CAMERA_IN_USE:
            return "the reader is in use by another process or handle";
        case CAMERA_IMAGE_TIMEOUT:
            return "no frame arrived within the time-out";
        case CAMERA_XU_NO_RESULT:
            return "the camera's worker gave no result within 2000 ms";
        case CAMERA_XU_NO_WORKER:
            return "no worker thread runs for the camera";
        default:
            return "rvuvc result " + std::to_string(value);
        }
    }

    /**
     * @brief The portable condition of a result value.
     * @param value a result of one of the library's functions
     * @return std::errc::timed_out for the two time-outs; otherwise the value in this category
     */
    std::error_condition default_error_condition(int value) const noexcept override
    {
        if (value == CAMERA_IMAGE_TIMEOUT || value == CAMERA_XU_NO_RESULT)
            return std::make_error_condition(std::errc::timed_out);
        return std::error_condition(value, *this);
    }
};

/**
 * @brief The one instance of rvuvc::error_category.
 * @return the same object on every call, from any thread
 */
inline const std::error_category &category() noexcept
{
    static const error_category instance;
    return instance;
}

/**
 * @brief An std::error_code of rvuvc::category() for one of the library's failures.
 * @param value the failure
 * @return the code; found by argument-dependent lookup, so `std::error_code ec = errc::failed;` works
 */
inline std::error_code make_error_code(errc value) noexcept
{
    return std::error_code(static_cast<int>(value), category());
}

}  // namespace rvuvc

namespace std {
/** @brief Makes rvuvc::errc convert to std::error_code. */
template <>
struct is_error_code_enum<rvuvc::errc> : true_type {};
}  // namespace std

namespace rvuvc {

/** @cond RVUVC_INTERNAL */
namespace detail {

// A result of the C API as a code: every value of 0 or more is a success, as the
// extension-unit functions answer register values and flash bytes on success.
inline std::error_code from_result(int result) noexcept
{
    return result >= 0 ? std::error_code() : std::error_code(result, category());
}

// A duration as the library's milliseconds: rounded up, so that a short wait is not a
// poll; negative waits nothing; anything at or past 0xFFFFFFFF ms stays just below it, so
// that no finite duration becomes the unlimited wait.
template <class Rep, class Period>
unsigned int to_timeout_ms(std::chrono::duration<Rep, Period> timeout) noexcept
{
    using ms = std::chrono::duration<double, std::milli>;
    const double value = std::chrono::duration_cast<ms>(timeout).count();
    constexpr double longest = 4294967294.0;
    if (!(value > 0))
        return 0;
    if (value >= longest)
        return 4294967294u;
    const auto whole = static_cast<unsigned int>(value);
    return static_cast<double>(whole) < value ? whole + 1 : whole;
}

template <std::size_t N>
void copy_text(char (&to)[N], const char *from) noexcept
{
    std::size_t i = 0;
    if (from != nullptr)
        for (; i + 1 < N && from[i] != '\0'; ++i)
            to[i] = from[i];
    to[i] = '\0';
}

}  // namespace detail
/** @endcond */

/** @brief Waits for a frame without limit (camera_get_image with 0xFFFFFFFF). */
struct forever_t {
    explicit constexpr forever_t() = default;
};
/** @brief The value that waits without limit: `cam.next_frame(rvuvc::forever, ec)`. */
inline constexpr forever_t forever{};

/**
 * @brief A reader found by enumeration: its handle and a copy of its identity.
 *
 * The identity is copied when the reader is found, so it stays readable after the reader
 * leaves the registry (the C getters' texts do not). A reader is a plain value: copy it
 * freely. Its handle stays valid while the reader is registered; registered() tells.
 */
class reader {
public:
    /** @brief An empty reader: handle() is null and registered() false. */
    reader() noexcept = default;

    /**
     * @brief The reader of a handle, its identity read now.
     * @param handle from camera_get_by_index or camera_get_by_vid_pid; null gives an empty reader
     */
    explicit reader(::camera *handle) noexcept : handle_(handle)
    {
        vid_ = camera_get_vid(handle);
        pid_ = camera_get_pid(handle);
        revision_ = camera_get_revision(handle);
        detail::copy_text(filename_, camera_get_filename(handle));
        detail::copy_text(product_, camera_get_product_name(handle));
        detail::copy_text(manufacturer_, camera_get_manufacturer_name(handle));
        detail::copy_text(serial_, camera_get_serialnumber(handle));
    }

    /** @return the C handle, for the functions of rvuvc.h; null for an empty reader */
    ::camera *handle() const noexcept { return handle_; }
    /** @return the USB vendor ID (0 for an empty reader) */
    std::uint16_t vid() const noexcept { return vid_; }
    /** @return the USB product ID (0 for an empty reader) */
    std::uint16_t pid() const noexcept { return pid_; }
    /** @return the device revision (0 for an empty reader) */
    std::uint16_t revision() const noexcept { return revision_; }
    /** @return the key text "vid&pid&revision&serial" that names the reader's "in use" lock */
    std::string_view filename() const noexcept { return filename_; }
    /** @return the product name, UTF-8 */
    std::string_view product_name() const noexcept { return product_; }
    /** @return the manufacturer name, UTF-8 */
    std::string_view manufacturer_name() const noexcept { return manufacturer_; }
    /** @return the serial number, UTF-8, in lower case as the library returns it */
    std::string_view serial_number() const noexcept { return serial_; }

    /**
     * @brief Whether the registry still holds this reader's camera.
     * @return false once a later enumeration no longer found the device, after the last
     * camera_cleanup, or for an empty reader
     */
    bool registered() const noexcept { return handle_ != nullptr && camera_get_filename(handle_) != nullptr; }

private:
    ::camera *handle_ = nullptr;
    std::uint16_t vid_ = 0;
    std::uint16_t pid_ = 0;
    std::uint16_t revision_ = 0;
    char filename_[128] = {};
    char product_[64] = {};
    char manufacturer_[64] = {};
    char serial_[64] = {};
};

/** @brief One entry of an enumeration filter: a USB vendor ID and product ID to keep. */
struct device_id {
    std::uint16_t vid; /**< USB vendor ID */
    std::uint16_t pid; /**< USB product ID */
};

/**
 * @brief The host's use of the library: camera_init at construction, camera_cleanup at
 * destruction, and enumeration between.
 *
 * Sessions count: only the destruction of the last one (with every other camera_init
 * matched) empties the registry, which closes and releases every camera. So let every
 * rvuvc::camera end before the session it was opened in. Not copyable, not movable.
 */
class session {
public:
    /** @brief Counts one more user of the library (camera_init). */
    session() noexcept { camera_init(); }
    /** @brief Counts one user less; the last one empties the registry (camera_cleanup). */
    ~session() { camera_cleanup(); }
    session(const session &) = delete;
    session &operator=(const session &) = delete;

    /**
     * @brief Finds the attached readers and merges them into the registry
     * (camera_device_enumerate with no filter): readers gone are released, readers still
     * there keep their handles, new ones are appended.
     */
    void enumerate() noexcept { camera_device_enumerate(nullptr, 0); }

    /**
     * @brief As enumerate(), keeping only readers whose IDs equal one entry's.
     * @param ids the readers to keep; an empty list keeps none
     */
    void enumerate(const std::vector<device_id> &ids)
    {
        std::vector<camera_device_filter> filter;
        filter.reserve(ids.size() + 1);
        for (const device_id &id : ids)
            filter.push_back(camera_device_filter{id.pid, id.vid});
        // A null filter would keep every reader: an empty list passes an entry it does not count.
        if (filter.empty())
            filter.push_back(camera_device_filter{0, 0});
        camera_device_enumerate(filter.data(), static_cast<unsigned int>(ids.size()));
    }

    /** @return the number of registered readers (camera_device_count) */
    int count() const noexcept { return camera_device_count(); }

    /**
     * @brief The registered reader at a position.
     * @param index 0 to count() - 1
     * @return the reader; an empty reader (see reader::handle()) for a position not registered
     */
    reader at(int index) const noexcept { return reader(camera_get_by_index(index)); }

    /**
     * @brief The first registered reader with these IDs (camera_get_by_vid_pid).
     * @param vid USB vendor ID
     * @param pid USB product ID
     * @return the reader, or an empty one
     */
    reader find(std::uint16_t vid, std::uint16_t pid) const noexcept
    {
        return reader(camera_get_by_vid_pid(vid, pid));
    }

    /**
     * @brief Enumerates (see enumerate()) and answers every registered reader.
     * @return the readers, in registry order
     */
    std::vector<reader> readers()
    {
        enumerate();
        std::vector<reader> found;
        for (int i = 0; i < count(); ++i) {
            reader r = at(i);
            if (r.handle() != nullptr)
                found.push_back(r);
        }
        return found;
    }
};

/**
 * @brief A view of the Y (luma) plane of a YUY2 frame: one byte of every two.
 */
class y_plane_view {
public:
    /** @brief An empty view (width() and height() 0). */
    y_plane_view() noexcept = default;
    /**
     * @param bytes first byte of the frame (Y0 U0 Y1 V0 ...)
     * @param width pixels per line
     * @param height lines
     * @param stride bytes per line
     */
    y_plane_view(const std::uint8_t *bytes, int width, int height, int stride) noexcept
        : bytes_(bytes), width_(width), height_(height), stride_(stride)
    {
    }
    /** @return pixels per line */
    int width() const noexcept { return width_; }
    /** @return lines */
    int height() const noexcept { return height_; }
    /**
     * @brief The luma of one pixel.
     * @param x 0 to width() - 1
     * @param y 0 to height() - 1
     * @return the pixel's Y byte; unchecked, like operator[] of a standard container
     */
    std::uint8_t at(int x, int y) const noexcept
    {
        return bytes_[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_) + 2u * static_cast<std::size_t>(x)];
    }

private:
    const std::uint8_t *bytes_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
};

class camera;

/**
 * @brief A frame lent by a camera: the buffer camera_get_image handed out, given back with
 * camera_put_image exactly once, to the camera that lent it, when the lease ends.
 *
 * Move-only. The lease ends at destruction, at release(), or when another frame is moved
 * into it. Until then the library neither writes nor frees the bytes; while the camera
 * holds no free buffer new frames are dropped, so end leases promptly. A lease may outlive
 * its rvuvc::camera: the closed camera then takes the buffer back and frees it.
 */
class frame {
public:
    /** @brief No frame: empty() is true. */
    frame() noexcept = default;
    /** @brief Gives the buffer back, if this lease still holds one. */
    ~frame() { release(); }
    frame(const frame &) = delete;
    frame &operator=(const frame &) = delete;
    /** @brief Takes over the other lease; the other is left empty. @param other the lease taken over */
    frame(frame &&other) noexcept { take(other); }
    /**
     * @brief Gives this lease's buffer back, then takes over the other's.
     * @param other the lease taken over, left empty
     * @return this lease
     */
    frame &operator=(frame &&other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    /** @return whether the lease holds no buffer */
    bool empty() const noexcept { return buffer_ == nullptr; }
    /** @return whether the lease holds a buffer */
    explicit operator bool() const noexcept { return buffer_ != nullptr; }
    /** @return the frame's YUY2 bytes; null for an empty lease */
    const std::uint8_t *data() const noexcept { return static_cast<const std::uint8_t *>(buffer_); }
    /** @return the frame's length in bytes, as camera_get_image answered it */
    std::size_t size() const noexcept { return size_; }
    /** @return pixels per line of the format the frame was captured in */
    int width() const noexcept { return width_; }
    /** @return lines of that format */
    int height() const noexcept { return height_; }
    /** @return bytes per line of that format */
    int stride() const noexcept { return stride_; }
    /**
     * @brief The Y plane of the frame.
     * @return a view valid while this lease holds the buffer; empty when the frame is
     * shorter than stride() x height()
     */
    y_plane_view y_plane() const noexcept
    {
        if (buffer_ == nullptr || width_ <= 0 || height_ <= 0 || stride_ < 2 * width_ ||
            size_ < static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_))
            return y_plane_view();
        return y_plane_view(data(), width_, height_, stride_);
    }

    /**
     * @brief Ends the lease now: camera_put_image to the camera that lent the buffer.
     * @return the put's result: empty on success, errc::failed when the camera had been
     * closed (it takes the buffer back all the same); empty for a lease that held nothing,
     * so a second call does nothing
     */
    std::error_code release() noexcept
    {
        if (buffer_ == nullptr)
            return std::error_code();
        void *buffer = buffer_;
        buffer_ = nullptr;
        return detail::from_result(camera_put_image(owner_, buffer));
    }

private:
    friend class camera;
    frame(::camera *owner, void *buffer, std::size_t size, int width, int height, int stride) noexcept
        : owner_(owner), buffer_(buffer), size_(size), width_(width), height_(height), stride_(stride)
    {
    }
    void take(frame &other) noexcept
    {
        owner_ = other.owner_;
        buffer_ = other.buffer_;
        size_ = other.size_;
        width_ = other.width_;
        height_ = other.height_;
        stride_ = other.stride_;
        other.buffer_ = nullptr;
        other.size_ = 0;
    }

    ::camera *owner_ = nullptr;
    void *buffer_ = nullptr;
    std::size_t size_ = 0;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
};

/**
 * @brief An open camera: made by open(), closed by close() or the destructor.
 *
 * Move-only. Every member may be called from any thread, close() too while another thread
 * waits in next_frame() (that wait then ends with errc::failed). A default-constructed or
 * moved-from camera is closed: its calls answer errc::failed.
 */
class camera {
public:
    /** @brief A closed camera. */
    camera() noexcept = default;
    /** @brief Closes the camera (camera_close), if it is still open. */
    ~camera() { close(); }
    camera(const camera &) = delete;
    camera &operator=(const camera &) = delete;
    /** @brief Takes over the other's open camera; the other is left closed. @param other the camera taken over */
    camera(camera &&other) noexcept : handle_(other.handle_.exchange(nullptr)) {}
    /**
     * @brief Closes this camera, then takes over the other's.
     * @param other the camera taken over, left closed
     * @return this camera
     */
    camera &operator=(camera &&other) noexcept
    {
        if (this != &other) {
            close();
            handle_.store(other.handle_.exchange(nullptr));
        }
        return *this;
    }

    /**
     * @brief Opens a reader for this process's exclusive use (camera_open).
     *
     * The calling thread must be in a COM apartment. A failed first attempt is retried by
     * the library once, after 300 ms.
     * @param from the reader to open
     * @param ec empty on success (CAMERA_OK, or CAMERA_ALREADY_OPEN: the camera is open
     * either way); otherwise errc::failed, errc::unknown_handle (the reader left the
     * registry) or errc::in_use
     * @return the open camera, or a closed one when ec is set
     */
    static camera open(const reader &from, std::error_code &ec) noexcept
    {
        const int result = camera_open(from.handle());
        if (result != CAMERA_OK && result != CAMERA_ALREADY_OPEN) {
            ec = detail::from_result(result < 0 ? result : CAMERA_FAILED);
            return camera();
        }
        ec.clear();
        return camera(from.handle());
    }

    /** @return whether this object holds an open camera (close() not yet called) */
    bool is_open() const noexcept { return handle_.load() != nullptr; }
    /** @return the C handle, for the functions of rvuvc.h; null once closed */
    ::camera *handle() const noexcept { return handle_.load(); }

    /**
     * @brief Closes the camera (camera_close): stops its capture, wakes its waiters with
     * errc::failed and lets other processes open the reader. Takes about 200 ms. Calling
     * it again does nothing.
     */
    void close() noexcept
    {
        if (::camera *handle = handle_.exchange(nullptr))
            camera_close(handle);
    }

    /**
     * @brief Chooses the frame size (camera_set_format); only while not capturing.
     * @param width pixels per line, of a size the reader offers
     * @param height lines
     * @param ec empty on success; errc::failed when not open, capturing, or the size is not offered
     * @return the format now in force, its stride and image size filled; all 0 on failure
     */
    camera_format set_format(int width, int height, std::error_code &ec) noexcept
    {
        camera_format wanted = {0, width, height, 0, 0};
        ::camera *handle = handle_.load();
        // An unknown handle answers 0 here: a closed object must not read as a success.
        const int result = handle != nullptr ? camera_set_format(handle, &wanted) : CAMERA_FAILED;
        ec = detail::from_result(result);
        if (ec)
            return camera_format{0, 0, 0, 0, 0};
        return wanted;
    }

    /**
     * @brief Reads the format in force (camera_get_format).
     * @param ec empty on success; errc::failed when not open
     * @return the format; all 0 when none was read
     */
    camera_format format(std::error_code &ec) const noexcept
    {
        camera_format current = {0, 0, 0, 0, 0};
        ec = detail::from_result(camera_get_format(handle_.load(), &current));
        return current;
    }

    /**
     * @brief Allocates `buffers` frame buffers and starts the stream (camera_start_capture).
     * @param buffers how many frames the camera may hold at once (at least 1)
     * @param ec empty on success; errc::failed when not open, no format chosen, or the platform refused
     */
    void start_capture(unsigned int buffers, std::error_code &ec) noexcept
    {
        ec = detail::from_result(camera_start_capture(handle_.load(), buffers));
    }

    /**
     * @brief Stops the stream (camera_stop_capture). Frames still lent stay valid.
     * @param ec empty on success; errc::failed when not open or not capturing
     */
    void stop_capture(std::error_code &ec) noexcept { ec = detail::from_result(camera_stop_capture(handle_.load())); }

    /**
     * @brief Drops the frames queued and restarts the stream (camera_flush).
     * @param ec empty on success; errc::failed when the camera is closed
     */
    void flush(std::error_code &ec) noexcept { ec = detail::from_result(camera_flush(handle_.load())); }

    /**
     * @brief Takes the oldest captured frame, waiting up to `timeout` for one (camera_get_image).
     * @tparam Rep the duration's representation
     * @tparam Period the duration's period
     * @param timeout rounded up to whole milliseconds; zero or negative does not wait
     * @param ec empty on success; errc::image_timeout when no frame arrived in time;
     * errc::failed when not open, closed meanwhile, or the device was lost
     * @return the lease of the frame, or an empty frame when ec is set
     */
    template <class Rep, class Period>
    frame next_frame(std::chrono::duration<Rep, Period> timeout, std::error_code &ec) noexcept
    {
        return next_frame_ms(detail::to_timeout_ms(timeout), ec);
    }

    /**
     * @brief As the other next_frame(), waiting without limit (until a frame, a close or a loss).
     * @param ec as the other next_frame()
     * @return as the other next_frame()
     */
    frame next_frame(forever_t, std::error_code &ec) noexcept { return next_frame_ms(0xFFFFFFFFu, ec); }

    /**
     * @brief Reads one sensor register through the extension unit (camera_xu_sensor_read).
     * @param address the register
     * @param ec empty on success; errc::failed, errc::xu_no_result or errc::xu_no_worker
     * @return the register's value 0..255; 0 when ec is set
     */
    std::uint8_t read_sensor(int address, std::error_code &ec) noexcept
    {
        return value_of(camera_xu_sensor_read(handle_.load(), address), ec);
    }

    /**
     * @brief Writes one sensor register (camera_xu_sensor_write).
     * @param address the register
     * @param value the value written
     * @param ec empty on success; as read_sensor() on failure
     */
    void write_sensor(int address, std::uint8_t value, std::error_code &ec) noexcept
    {
        ec = detail::from_result(camera_xu_sensor_write(handle_.load(), address, value));
    }

    /**
     * @brief Reads the finger register, 0xF000 (camera_xu_get_finger).
     * @param ec as read_sensor()
     * @return as read_sensor()
     */
    std::uint8_t finger(std::error_code &ec) noexcept { return value_of(camera_xu_get_finger(handle_.load()), ec); }

    /**
     * @brief Writes the finger register (camera_xu_set_finger).
     * @param value the value written
     * @param ec as write_sensor()
     */
    void set_finger(std::uint8_t value, std::error_code &ec) noexcept
    {
        ec = detail::from_result(camera_xu_set_finger(handle_.load(), value));
    }

    /**
     * @brief Reads `length` bytes of flash from `address` into `buffer` (camera_xu_flash_read),
     * in chunks of 8.
     * @param address the first byte's address
     * @param buffer receives the bytes
     * @param length bytes to read, more than 0
     * @param ec empty when every chunk was read; otherwise the first failing chunk's
     * failure (bytes of chunks not read are left as they were), errc::failed for a length of 0 or less
     */
    void read_flash(int address, void *buffer, int length, std::error_code &ec) noexcept
    {
        ec = detail::from_result(camera_xu_flash_read(handle_.load(), address, length, buffer));
    }

private:
    explicit camera(::camera *handle) noexcept : handle_(handle) {}

    frame next_frame_ms(unsigned int timeout_ms, std::error_code &ec) noexcept
    {
        ::camera *handle = handle_.load();
        void *buffer = nullptr;
        const int length = camera_get_image(handle, timeout_ms, &buffer);
        if (length <= 0 || buffer == nullptr) {
            ec = detail::from_result(length < 0 ? length : CAMERA_FAILED);
            return frame();
        }
        ec.clear();
        // The format cannot change while the camera captures, so the one in force now is
        // the frame's; asked here rather than remembered, this object keeps no state that
        // a thread in next_frame could race with.
        camera_format current = {0, 0, 0, 0, 0};
        camera_get_format(handle, &current);
        return frame(handle, buffer, static_cast<std::size_t>(length), current.width, current.height, current.stride);
    }

    static std::uint8_t value_of(int result, std::error_code &ec) noexcept
    {
        ec = detail::from_result(result);
        return ec ? std::uint8_t{0} : static_cast<std::uint8_t>(result);
    }

    std::atomic<::camera *> handle_{nullptr};
};

}  // namespace rvuvc

#endif  // RVUVC_HPP
