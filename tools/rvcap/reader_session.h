#pragma once
// The steps of using a reader, each owned by an object that undoes it: a COM apartment on
// this thread, a registered library user, an open reader, a running stream, a borrowed
// frame. A failing step throws its failure; whatever was done before is undone on the way
// out.
#include <windows.h>

#include "rvuvc.h"

namespace rvcap {

// camera_open needs a COM apartment on the calling thread. The multithreaded one: the
// frames arrive on DirectShow's own streaming thread and nothing here pumps messages.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
};

// camera_init / camera_cleanup around everything the process does with the library.
class LibraryUser {
public:
    LibraryUser() { camera_init(); }
    ~LibraryUser() { camera_cleanup(); }
    LibraryUser(const LibraryUser &) = delete;
    LibraryUser &operator=(const LibraryUser &) = delete;
};

class OpenReader {
public:
    explicit OpenReader(camera *cam);
    ~OpenReader() { camera_close(cam_); }
    OpenReader(const OpenReader &) = delete;
    OpenReader &operator=(const OpenReader &) = delete;
    camera *Get() const { return cam_; }

private:
    camera *cam_;
};

// Sets WIDTH x HEIGHT and answers the format as the library filled it in.
camera_format SetFrameSize(camera *cam, int width, int height);

class Stream {
public:
    Stream(camera *cam, unsigned buffers);
    // A stream that was not stopped explicitly is stopped here, its result unchecked:
    // this runs while another failure is already on its way out.
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    void Stop();

private:
    camera *cam_;
    bool running_ = true;
};

// One frame taken with camera_get_image, given back with camera_put_image.
class BorrowedFrame {
public:
    // Waits up to TIMEOUT_MS; the frame must be EXPECTED_LENGTH bytes long.
    BorrowedFrame(camera *cam, unsigned timeout_ms, int expected_length);
    ~BorrowedFrame();
    BorrowedFrame(const BorrowedFrame &) = delete;
    BorrowedFrame &operator=(const BorrowedFrame &) = delete;
    const unsigned char *Bytes() const { return static_cast<const unsigned char *>(buffer_); }
    int Length() const { return length_; }

private:
    camera *cam_;
    void *buffer_ = nullptr;
    int length_ = 0;
};

}  // namespace rvcap
