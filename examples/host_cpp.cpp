// host_cpp: the host of host.c, written in C++ on rvuvc.hpp. It lists the readers, opens
// the first, captures a few 640 x 480 frames and prints the mean luma of each, reads the
// finger register and ends. There is no close and no camera_put_image in it: every frame
// is given back and the camera closed by the objects that own them, on every way out.
//
// Run from the distribution's bin/sim/ folder it drives a simulated reader. The exit
// code names the step that failed (see enum class step).
#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <system_error>

#include <rvuvc.hpp>

namespace {

enum class step { ok = 0, com = 1, enumerate = 2, open = 3, set_format = 4, start = 5, frame = 6, finger = 7 };

constexpr int kFrames = 3;
constexpr unsigned int kBuffers = 3;

int fail(step failed, const char *what, const std::error_code &ec)
{
    std::fprintf(stderr, "host_cpp: %s failed: %s (%d)\n", what, ec.message().c_str(), ec.value());
    return static_cast<int>(failed);
}

// The mean luma of a frame, from its Y plane.
unsigned mean_luma(const rvuvc::frame &frame)
{
    const rvuvc::y_plane_view plane = frame.y_plane();
    unsigned long long sum = 0;
    for (int y = 0; y < plane.height(); ++y)
        for (int x = 0; x < plane.width(); ++x)
            sum += plane.at(x, y);
    const unsigned long long pixels = static_cast<unsigned long long>(plane.width()) * static_cast<unsigned long long>(plane.height());
    return pixels == 0 ? 0u : static_cast<unsigned>(sum / pixels);
}

int capture(const rvuvc::reader &reader)
{
    std::error_code ec;
    rvuvc::camera cam = rvuvc::camera::open(reader, ec);
    if (ec)
        return fail(step::open, "opening the reader", ec);  // rvuvc::errc::in_use: another process has it

    const camera_format format = cam.set_format(640, 480, ec);
    if (ec)
        return fail(step::set_format, "choosing 640x480", ec);
    std::printf("format: %dx%d, stride %d, %d bytes per frame\n", format.width, format.height, format.stride,
                format.image_size);
    cam.start_capture(kBuffers, ec);
    if (ec)
        return fail(step::start, "starting the capture", ec);

    for (int i = 0; i < kFrames; ++i) {
        const rvuvc::frame frame = cam.next_frame(std::chrono::seconds(10), ec);
        if (ec)
            return fail(step::frame, "taking a frame", ec);  // the camera is closed on the way out
        std::printf("frame %d: %zu bytes, %dx%d, mean luma %u\n", i, frame.size(), frame.width(), frame.height(),
                    mean_luma(frame));
    }  // each frame is given back here, to this camera

    const int finger = cam.finger(ec);
    if (ec)
        return fail(step::finger, "reading the finger register", ec);
    std::printf("finger register: %d\n", finger);
    return static_cast<int>(step::ok);
}  // the camera is closed here

}  // namespace

int main()
{
    // camera_open builds a DirectShow graph on this thread: it must be in a COM apartment.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com))
        return static_cast<int>(step::com);
    int result = 0;
    {
        rvuvc::session session;
        const auto readers = session.readers();
        for (const rvuvc::reader &reader : readers)
            std::printf("reader %04x:%04x rev %04x, \"%.*s\", serial %.*s\n", reader.vid(), reader.pid(),
                        reader.revision(), static_cast<int>(reader.product_name().size()), reader.product_name().data(),
                        static_cast<int>(reader.serial_number().size()), reader.serial_number().data());
        if (readers.empty()) {
            std::fprintf(stderr, "host_cpp: no reader found\n");
            result = static_cast<int>(step::enumerate);
        } else {
            result = capture(readers.front());
        }
    }  // the last session ends: the registry is emptied
    CoUninitialize();
    if (result == 0)
        std::printf("host_cpp: enumerate, open, capture, finger: ok\n");
    return result;
}
