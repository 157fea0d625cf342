/*
 * Loads the simulator DLL, looks up the functions a test calls, and gives access to camera 0 of a
 * machine described in text. Member initializers run in declaration order, so both module handles
 * are set before a pointer is resolved from them. A test checks Complete() before it calls
 * FirstReader(), which uses the pointers unchecked. The pointers must not outlive the object,
 * whose destructor gives up its hold on the DLL.
 */
#pragma once
// The simulator variant of rvuvc.dll loaded as a host loads it, with the exports and the
// simulator's control calls the security tests use.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "rvsim.h"
#include "rvuvc.h"
#include "support/paths.h"

namespace rvtest {

template <class Fn>
Fn *ResolveExport(HMODULE module, const char *name)
{
    return reinterpret_cast<Fn *>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// The leading :: picks the header's global declaration over the member being declared, so the
// pointer's type follows the header's signature.
#define RVSEC_EXPORT(name) decltype(&::name) name = ResolveExport<decltype(::name)>(rvuvc, #name)
#define RVSEC_SIM(name) decltype(&::name) name = ResolveExport<decltype(::name)>(rvsim, #name)

struct SimHost {
    HMODULE rvuvc = LoadLibraryExW(SimDllPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // This takes no reference, so the destructor has nothing to free for it; it is null unless the
    // module is already in the process.
    HMODULE rvsim = GetModuleHandleW(L"rvsim.dll");
    RVSEC_EXPORT(camera_device_enumerate);
    RVSEC_EXPORT(camera_get_by_index);
    RVSEC_EXPORT(camera_open);
    RVSEC_EXPORT(camera_get_filename);
    RVSEC_EXPORT(camera_close);
    RVSEC_EXPORT(camera_set_format);
    RVSEC_EXPORT(camera_start_capture);
    RVSEC_EXPORT(camera_get_image);
    RVSEC_EXPORT(camera_put_image);
    RVSEC_EXPORT(camera_xu_get_finger);
    RVSEC_SIM(rvsim_configure);

    SimHost() = default;
    SimHost(const SimHost &) = delete;
    SimHost &operator=(const SimHost &) = delete;
    ~SimHost()
    {
        if (rvuvc)
            FreeLibrary(rvuvc);
    }
    bool Complete() const
    {
        return rvuvc && rvsim && camera_device_enumerate && camera_get_by_index && camera_open && camera_get_filename && camera_close &&
               camera_set_format && camera_start_capture && camera_get_image && camera_put_image &&
               camera_xu_get_finger && rvsim_configure;
    }
    // The first reader of a machine described by reader_keys (lines of its [reader]
    // section), or null.
    camera *FirstReader(const std::string &reader_keys)
    {
        const std::string description = "[reader]\n" + reader_keys;
        if (rvsim_configure(description.c_str()) != 0)
            return nullptr;
        camera_device_enumerate(nullptr, 0);
        return camera_get_by_index(0);
    }
};

// Declare it before a SimHost: destruction runs in reverse, so the DLL is released while COM is
// still up.
struct ComApartment {
    ComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComApartment() { CoUninitialize(); }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;
};

}  // namespace rvtest
