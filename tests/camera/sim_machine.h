#pragma once
// The simulated machine as the camera tests set it up: readers described in code, COM
// on the test's threads, cameras with the reader's identity.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "camera/camera.h"
#include "machine/machine.h"
#include "support/test_cameras.h"

namespace rvtest {

// Reader N (1-based) with the defaults of a reader description.
inline rvsim::ReaderDescription SimReader(int n)
{
    rvsim::ReaderDescription reader;
    reader.vid = 0x1ACE;
    reader.pid = 0x000D;
    char position[8];
    std::snprintf(position, sizeof position, "%04x", n);
    const std::string path = std::string("\\\\?\\usb#vid_1ace&pid_000d&mi_00#7&1a2b3c&0&") + position +
                             "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
    reader.path.assign(path.begin(), path.end());
    reader.formats = {{640, 480, 16}, {320, 240, 16}};
    reader.fps = 30;
    reader.xu_node = 2;
    reader.xu = rvsim::XuBehaviour::Immediate;
    return reader;
}

inline void ConfigureMachine(std::vector<rvsim::ReaderDescription> readers, std::set<std::string> fail_points = {})
{
    rvsim::MachineDescription machine;
    machine.readers = std::move(readers);
    machine.fail_points = std::move(fail_points);
    rvsim::Machine::Instance().Configure(std::move(machine));
}

inline std::string Narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }

// A camera for reader N of the current machine, with a reference of the test's.
class TestCamera {
public:
    explicit TestCamera(int n = 1) : cam_(MakeCamera(Narrow(SimReader(n).path).c_str())) { cam_->AddRef(); }
    explicit TestCamera(const rvsim::ReaderDescription &reader) : cam_(MakeCamera(Narrow(reader.path).c_str()))
    {
        cam_->AddRef();
    }
    ~TestCamera()
    {
        cam_->Close();
        cam_->Release();
    }
    TestCamera(const TestCamera &) = delete;
    TestCamera &operator=(const TestCamera &) = delete;
    camera *operator->() const { return cam_; }
    camera &operator*() const { return *cam_; }
    camera *Get() const { return cam_; }

private:
    camera *cam_;
};

// The calling thread's COM apartment for the length of a scope. Single-threaded, so no
// multithreaded apartment exists that other threads would join implicitly.
class ComApartment {
public:
    ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    HRESULT hr_;
};

}  // namespace rvtest
