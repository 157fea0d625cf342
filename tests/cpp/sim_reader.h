#pragma once
// The simulated machine of the C++ layer's tests: one described reader whose serial number
// keeps its "in use" lock apart from those of test processes running beside this one.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "rvsim.h"
#include "rvuvc.hpp"

namespace cpptest {

// Readers whose serial numbers carry the test process's ID, each with `keys` (lines of a
// reader description, e.g. "fps = 0\n").
inline bool DescribeReaders(int count, const std::string &keys)
{
    std::string description;
    for (int i = 0; i < count; ++i)
        description += "[reader]\nserial = {cpp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i) +
                       "}\n" + keys;
    return rvsim_configure(description.c_str()) == 0;
}

inline bool DescribeOneReader(const std::string &keys) { return DescribeReaders(1, keys); }

// A multithreaded apartment for the test's threads, as a service host would hold one.
class Apartment {
public:
    Apartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~Apartment()
    {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }
    Apartment(const Apartment &) = delete;
    Apartment &operator=(const Apartment &) = delete;

private:
    HRESULT hr_;
};

// An open camera on the first reader of the machine, capturing 640 x 480.
inline rvuvc::camera OpenCapturing(rvuvc::session &session, unsigned buffers, std::error_code &ec)
{
    const auto readers = session.readers();
    if (readers.empty()) {
        ec = rvuvc::errc::failed;
        return rvuvc::camera();
    }
    rvuvc::camera cam = rvuvc::camera::open(readers.front(), ec);
    if (!ec)
        cam.set_format(640, 480, ec);
    if (!ec)
        cam.start_capture(buffers, ec);
    return cam;
}

}  // namespace cpptest
