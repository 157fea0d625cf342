// Enumeration as a host sees it: the simulator variant of rvuvc.dll loaded by path, every
// function resolved by name, the machine described through rvsim.dll beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rvsim.h"
#include "rvuvc.h"
#include "support/child_process.h"
#include "support/paths.h"

namespace {

// The detour through void * lets the generic function pointer be cast to Fn without a mismatch
// warning. A name the module does not export gives null, which Complete() reports.
template <class Fn>
Fn *Resolve(HMODULE module, const char *name)
{
    return reinterpret_cast<Fn *>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// The simulator variant and the functions these tests call.
struct SimLibrary {
    // Members are initialised in the order they are declared, so this load must stay first: the
    // rvsim handle and the function pointers below depend on it. The flag makes the loader look
    // for dependencies beside the DLL itself.
    HMODULE rvuvc = LoadLibraryExW(rvtest::SimDllPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // GetModuleHandleW only finds a module that is already loaded and adds no reference to it, so
    // the destructor releases rvuvc alone.
    HMODULE rvsim = GetModuleHandleW(L"rvsim.dll");
    decltype(&::camera_device_enumerate) enumerate = Resolve<decltype(::camera_device_enumerate)>(rvuvc, "camera_device_enumerate");
    decltype(&::camera_device_count) count = Resolve<decltype(::camera_device_count)>(rvuvc, "camera_device_count");
    decltype(&::camera_get_by_index) by_index = Resolve<decltype(::camera_get_by_index)>(rvuvc, "camera_get_by_index");
    decltype(&::camera_get_by_vid_pid) by_vid_pid = Resolve<decltype(::camera_get_by_vid_pid)>(rvuvc, "camera_get_by_vid_pid");
    decltype(&::camera_get_filename) filename = Resolve<decltype(::camera_get_filename)>(rvuvc, "camera_get_filename");
    decltype(&::camera_get_product_name) product = Resolve<decltype(::camera_get_product_name)>(rvuvc, "camera_get_product_name");
    decltype(&::rvsim_configure) configure = Resolve<decltype(::rvsim_configure)>(rvsim, "rvsim_configure");
    decltype(&::rvsim_last_error) last_error = Resolve<decltype(::rvsim_last_error)>(rvsim, "rvsim_last_error");
    decltype(&::rvsim_unplug) unplug = Resolve<decltype(::rvsim_unplug)>(rvsim, "rvsim_unplug");

    ~SimLibrary()
    {
        if (rvuvc)
            FreeLibrary(rvuvc);
    }
    // Must be checked before any pointer is called, because a failed load or lookup leaves null
    // members instead of stopping construction.
    bool Complete() const
    {
        return rvuvc && rvsim && enumerate && count && by_index && by_vid_pid && filename && product && configure &&
               last_error && unplug;
    }
    std::vector<std::string> Filenames() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < count(); ++i)
            names.push_back(filename(by_index(i)));
        return names;
    }
};

}  // namespace

TEST(EnumerationDll, ReadersComeAndGoThroughTheExports)
{
    SimLibrary lib;
    ASSERT_TRUE(lib.Complete());
    // Values are hexadecimal without a prefix, and keys left out take defaults: the third reader
    // names no pid and is found below as 0x000D.
    ASSERT_EQ(lib.configure("[reader]\npid = 000b\n[reader]\npid = 000e\nserial = {BEEF}\n"
                            "[reader]\nvid = 2b7e\nfriendly_name = Webcam\n"),
              0)
        << lib.last_error();
    lib.enumerate(nullptr, 0);
    ASSERT_EQ(lib.count(), 3);
    camera *m4 = lib.by_index(1);
    EXPECT_STREQ(lib.product(m4), "Tessaly M4 Reader");
    EXPECT_EQ(lib.by_vid_pid(0x2B7E, 0x000D), lib.by_index(2));
    EXPECT_STREQ(lib.product(lib.by_index(2)), "Webcam");

    // Unplugging alters the simulated machine, and the next enumeration brings the registry into
    // line. Removing reader 0 moves the M4 from index 1 to index 0.
    ASSERT_EQ(lib.unplug(0), 0);
    lib.enumerate(nullptr, 0);
    ASSERT_EQ(lib.count(), 2);
    EXPECT_EQ(lib.by_index(0), m4);  // the survivor keeps its handle

    // The product ID comes first in a filter entry, the vendor ID second.
    const camera_device_filter webcam{0x000D, 0x2B7E};
    lib.enumerate(&webcam, 1);
    ASSERT_EQ(lib.count(), 1);
    // The serial still ends in 3 although one camera is left, because it follows the reader's
    // place in the description, not its place in the registry.
    EXPECT_EQ(std::string(lib.filename(lib.by_index(0))), "2b7e&000d&0100&{00000003}");
}

// Started with RVSIM_READERS set: the machine it names is there when the DLL loads.
RVTEST_CHILD(dll_startup)
{
    SimLibrary lib;
    if (!lib.Complete())
        return 10;
    // The camera count doubles as the exit code. The parent expects 2 or 1, so the 10 returned
    // above for an incomplete library cannot be mistaken for a count.
    lib.enumerate(nullptr, 0);
    std::printf("%d cameras, last error '%s'\n", lib.count(), lib.last_error());
    return lib.count();
}

TEST(EnumerationDll, MachineIsReadFromRvsimReadersAtLoad)
{
    wchar_t dir[MAX_PATH];
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"rvs", 0, path);
    const char text[] = "; two readers\n[reader]\n[reader]\npid = 000c\n";
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    // One byte less than the array, so the terminating null is not written to the file.
    WriteFile(file, text, sizeof text - 1, &written, nullptr);
    CloseHandle(file);

    // Has to be set before the child starts, since the description is read while its DLL loads.
    // Passing null further down removes the variable again for the second run.
    SetEnvironmentVariableW(L"RVSIM_READERS", path);
    EXPECT_EQ(rvtest::RunChild("dll_startup"), 2);
    SetEnvironmentVariableW(L"RVSIM_READERS", nullptr);
    EXPECT_EQ(rvtest::RunChild("dll_startup"), 1);  // no description: one default reader
    DeleteFileW(path);
}
